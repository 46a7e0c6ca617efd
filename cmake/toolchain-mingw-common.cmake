# The part of the mingw-w64 cross-builds that both bitnesses share; the
# toolchain file of each sets RZ740_MINGW_PREFIX and CMAKE_SYSTEM_PROCESSOR
# first. The -posix thread variant; everything is linked statically
# (libgcc, libstdc++, winpthread), so the products need only the system's DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${RZ740_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RZ740_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RZ740_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${RZ740_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the cross toolchain")

set(CMAKE_FIND_ROOT_PATH /usr/${RZ740_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
