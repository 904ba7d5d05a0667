# Cross-compiling wendlo for armhf Linux with Debian's g++-arm-linux-gnueabihf; the tests
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WENDLO_CROSS_TRIPLE arm-linux-gnueabihf)
set(WENDLO_CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# 32 bits: file offsets and times of 64 bits all the same (a board over 2 GiB, a date
# past 2038).
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
