# Cross-compiling wendlo for arm64 Linux with Debian's g++-aarch64-linux-gnu; the tests
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WENDLO_CROSS_TRIPLE aarch64-linux-gnu)
set(WENDLO_CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
