# Shared part of the MinGW-w64 toolchains; the including file sets
# MEX_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
#
# The compilers are Debian's win32-thread-model builds (no winpthread DLL);
# the tests run under Wine, through cmake/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)

set(CMAKE_C_COMPILER ${MEX_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${MEX_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${MEX_MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${MEX_MINGW_TRIPLE}-dlltool)
set(CMAKE_OBJDUMP ${MEX_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${MEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
