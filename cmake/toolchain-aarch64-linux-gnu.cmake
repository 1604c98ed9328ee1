# 64-bit Arm Linux (little-endian), built with Debian's g++-aarch64-linux-gnu
# and run under qemu-aarch64: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QARVEL_CROSS_TRIPLE aarch64-linux-gnu)
set(QARVEL_CROSS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
