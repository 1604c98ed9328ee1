# Which file the end-to-end tests execute for each program: the program
# itself, or, when its binary cannot be executed directly (a cross build
# run under qemu-user without binfmt_misc), a launcher script that starts it
# in QARVEL_TEST_LAUNCHER. Sets qarvel_bin and qarlis_bin for the harness.
set(QARVEL_TEST_LAUNCHER "${CMAKE_CROSSCOMPILING_EMULATOR}" CACHE STRING
    "Command the tests start the programs under (a list; empty = execute them directly)")

# a cross build's tests run the target's programs, so they need its emulator
# (building and packaging the programs do not)
if(CMAKE_CROSSCOMPILING AND QARVEL_TEST_LAUNCHER STREQUAL "")
  message(FATAL_ERROR "the tests of a build for ${CMAKE_SYSTEM_NAME} ${CMAKE_SYSTEM_PROCESSOR} "
    "run its programs under an emulator, and none was found: apt-get install "
    "${QARVEL_EMULATOR_PACKAGE} (or -DQARVEL_TESTS=OFF to build the programs alone)")
endif()

if(QARVEL_TEST_LAUNCHER STREQUAL "")
  set(qarvel_bin "$<TARGET_FILE:qarvel>")
  set(qarlis_bin "$<TARGET_FILE:qarlis>")
  return()
endif()

# each word quoted for the shell
set(launch_words "")
foreach(word IN LISTS QARVEL_TEST_LAUNCHER)
  string(REPLACE "'" "'\\''" word "${word}")
  string(APPEND launch_words "'${word}' ")
endforeach()

foreach(prog qarvel qarlis)
  # exec, so that the pid the test holds is the one the signals must reach;
  # -0 keeps the argv[0] the test gave (the launcher's path) when the
  # launcher is qemu-user
  set(argv0 "")
  if(QARVEL_TEST_LAUNCHER MATCHES "qemu-")
    set(argv0 "-0 \"$0\" ")
  endif()
  file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/launcher/${prog}"
       CONTENT "#!/bin/sh\n# starts ${prog} for the tests under: ${launch_words}\nQARVEL_EMULATED=1 exec ${launch_words}${argv0}'$<TARGET_FILE:${prog}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${prog}_bin "${CMAKE_CURRENT_BINARY_DIR}/launcher/${prog}")
endforeach()

# a test that cannot hold for a program started through a launcher asks
# emulated() (launcher/emulated.h); this tells it even when the test binary
# itself was not started by ctest
target_compile_definitions(qarvel_harness PUBLIC QARVEL_LAUNCHED=1)
# the programs the launchers start, for a test that must copy them where
# another user can reach them
target_compile_definitions(qarvel_harness PRIVATE
  QARVEL_TARGET="$<TARGET_FILE:qarvel>" QARLIS_TARGET="$<TARGET_FILE:qarlis>")
