# What both ARM toolchain files share: Debian's cross compiler for WENDLO_CROSS_TRIPLE,
# the target's libraries from /usr/<triple> (the cross packages: the C and C++ runtimes)
# and from /usr/lib/<triple> (Debian's multiarch packages of the target's architecture:
# zlib1g-dev:arm64, zlib1g-dev:armhf for the undo), and the tests run under qemu-user
# (Debian's qemu-user-static) for WENDLO_CROSS_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WENDLO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${WENDLO_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${WENDLO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${WENDLO_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The cross packages' C library first: the multiarch zlib1g brings the architecture's own
# libc6 into /lib/<triple>, which the loader would otherwise take beside the cross
# package's loader (a mix of two builds of glibc, which hangs or crashes). The test
# presets give the programs the tests start the same (QEMU_SET_ENV).
set(CMAKE_CROSSCOMPILING_EMULATOR ${WENDLO_CROSS_QEMU} -L /usr/${WENDLO_CROSS_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${WENDLO_CROSS_TRIPLE}/lib)
