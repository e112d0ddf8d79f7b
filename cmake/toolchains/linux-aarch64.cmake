# Linux aarch64 with Debian's cross compiler (g++-aarch64-linux-gnu); the
# tests run under qemu-user, which finds the target's loader and libraries
# under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MEX_CROSS_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${MEX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MEX_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${MEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${MEX_CROSS_TRIPLE})
