# IBM Z Linux (big-endian), built with Debian's g++-s390x-linux-gnu and run
# under qemu-s390x: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QARVEL_CROSS_TRIPLE s390x-linux-gnu)
set(QARVEL_CROSS_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
