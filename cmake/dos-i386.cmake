# WENDLO.COM: a DOS .COM for a 386 or later, from Debian's clang and lld. The code is
# 16-bit real-mode code (-m16) with 32-bit operands; there is no C or C++ runtime but the
# program's own (src/hosts/dos/runtime.cc), only the C++ library's headers (32-bit).
# Linked whole (-flto): a file call's layers, each in its own source, are one there,
# and the program takes 1 KB less of its one segment. Every interface (the host's DOS,
# its terminal) has one implementation in WENDLO.COM, so its calls are made direct
# (-fwhole-program-vtables, over -fvisibility=hidden: the program is one static image).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(WENDLO_DOS_FLAGS "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -ffunction-sections -fdata-sections -mregparm=3 -DWENDLO_SMALL_MEMORY -DWENDLO_REAL_MODE -mstack-alignment=4 -flto -fvisibility=hidden -fwhole-program-vtables")
set(CMAKE_CXX_FLAGS_INIT "${WENDLO_DOS_FLAGS} -idirafter /usr/include/x86_64-linux-gnu")
# The dos preset builds MinSizeRel: CMake's -Os. (-Oz would call 64-bit shift helpers
# the runtime lacks.)
set(CMAKE_ASM_FLAGS_INIT "-m16 -march=i386")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static -fuse-ld=lld -Wl,--gc-sections -flto -fwhole-program-vtables")
set(WENDLO_DOS ON)
