# The sanitizer build (preset "sanitize"): every target, the plug-ins and the
# embedded host included, built with clang under AddressSanitizer (with its
# leak checker) and UndefinedBehaviorSanitizer, any report ending the
# program, and with libFuzzer's coverage instrumentation, so the same build
# serves the whole test suite and the fuzz targets of fuzz/.
#
# Plug-ins are shared modules: the sanitizer runtime lives in the program
# that loads them (a test or a fuzz target), so their link leaves the
# runtime's symbols undefined, and MexPlugin.cmake drops --no-undefined here.
# Valgrind cannot run sanitized programs, the export check would see the
# instrumentation, and the Octave builds load into an uninstrumented Octave:
# all three are left out.
option(MEX_SANITIZE "Build with ASan, UBSan and fuzzing instrumentation, with fuzz targets" OFF)
if(MEX_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MEX_SANITIZE needs clang (libFuzzer): configure with the sanitize preset")
  endif()
  if(CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "MEX_SANITIZE is for native Linux builds")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
  set(MEX_BUILD_OCTAVE OFF CACHE BOOL "" FORCE)
  set(MEX_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
endif()
