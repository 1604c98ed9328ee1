# 64-bit Windows, built with Debian's mingw-w64 cross compiler and run under
# wine: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
# The programs are linked statically, so qarvel.exe and qarlis.exe need no
# DLL beside them: only the system's own (KERNEL32, msvcrt, SHELL32, ...).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QARVEL_MINGW_TRIPLE x86_64-w64-mingw32)

# either thread model links statically; the posix one has std::thread for
# GoogleTest, so it comes first
foreach(model posix win32 "")
  set(suffix "")
  if(model)
    set(suffix "-${model}")
  endif()
  find_program(QARVEL_MINGW_CXX ${QARVEL_MINGW_TRIPLE}-g++${suffix})
  if(QARVEL_MINGW_CXX)
    # GoogleTest's project enables C as well
    find_program(QARVEL_MINGW_CC ${QARVEL_MINGW_TRIPLE}-gcc${suffix})
    break()
  endif()
endforeach()
if(NOT QARVEL_MINGW_CXX)
  message(FATAL_ERROR "no ${QARVEL_MINGW_TRIPLE}-g++: apt-get install g++-mingw-w64-x86-64-posix")
endif()
set(CMAKE_CXX_COMPILER ${QARVEL_MINGW_CXX})
if(QARVEL_MINGW_CC)
  set(CMAKE_C_COMPILER ${QARVEL_MINGW_CC})
endif()
set(CMAKE_RC_COMPILER ${QARVEL_MINGW_TRIPLE}-windres)

# headers, libraries and packages of the target only; programs of the host
set(CMAKE_FIND_ROOT_PATH /usr/${QARVEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows x64 keeps the stack aligned to 16 bytes only, and gcc does not
# realign it for the 32-byte vectors the AVX2 kernel may
# spill: an aligned spill or reload faults there. The assembler writes every
# aligned vector move as an unaligned one, which costs nothing on processors
# that have these instructions.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and test discovery run the target's programs under wine
find_program(QARVEL_WINE NAMES wine wine64)
if(QARVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QARVEL_WINE})
endif()
set(QARVEL_EMULATOR_PACKAGE wine)
