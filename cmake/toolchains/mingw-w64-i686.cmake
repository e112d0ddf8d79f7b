# Windows i386 (.mexw32) with Debian's MinGW-w64 (DWARF-2 exceptions). The
# processor name makes the top-level build add -msse2 -mfpmath=sse.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MEX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
