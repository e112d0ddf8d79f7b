# Windows x86-64 (.mexw64) with Debian's MinGW-w64 (SEH exceptions).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MEX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
