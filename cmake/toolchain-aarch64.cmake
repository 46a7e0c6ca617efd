# Cross-build for 64-bit ARM Linux (Raspberry Pi 4/5) with Debian's
# g++-aarch64-linux-gnu; the test programs run under qemu-user with the
# cross toolchain's libraries as their root (no binfmt registration needed).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(RZ740_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${RZ740_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${RZ740_CROSS_PREFIX}-g++)
set(CMAKE_NM ${RZ740_CROSS_PREFIX}-nm CACHE FILEPATH "nm of the cross toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${RZ740_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${RZ740_CROSS_PREFIX})
