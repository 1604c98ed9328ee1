# The part every Linux cross toolchain here shares. The including file sets
# CMAKE_SYSTEM_PROCESSOR, QARVEL_CROSS_TRIPLE (the Debian triple of the
# cross compiler) and QARVEL_CROSS_QEMU (the qemu-user program's arch name).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_CXX_COMPILER ${QARVEL_CROSS_TRIPLE}-g++)
# the fault-injection library is C
set(CMAKE_C_COMPILER ${QARVEL_CROSS_TRIPLE}-gcc)

# headers, libraries and packages of the target only; programs of the host
set(CMAKE_FIND_ROOT_PATH /usr/${QARVEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# without binfmt_misc the kernel cannot run a foreign binary, so ctest and
# test discovery run the target's programs through qemu-user: -L finds the
# target's dynamic loader and libraries, and QARVEL_EMULATED tells a test
# that what it starts is an emulator's process, not the program's own.
# Building the programs (and packaging them) runs nothing: only the tests
# need the emulator, and they ask for it (tests/launcher/launchers.cmake).
# LD_LIBRARY_PATH keeps the target's loader with the cross libc beside it:
# where the target's own libraries are also installed (dpkg's multiarch, as
# packaging for it does) the system's ld.so.cache points the loader at those,
# a libc of another build than the loader, and a forked child then spins.
find_program(QARVEL_QEMU qemu-${QARVEL_CROSS_QEMU})
if(QARVEL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${QARVEL_QEMU} -L /usr/${QARVEL_CROSS_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${QARVEL_CROSS_TRIPLE}/lib -E QARVEL_EMULATED=1)
endif()
set(QARVEL_EMULATOR_PACKAGE qemu-user)
