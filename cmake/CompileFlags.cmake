# Every compiler flag of the build (and the MinGW link flags), in one place.
# build_toolbox.m and octave-pkg/Makefile repeat them for builds without
# CMake: keep them alike.
#
# Results must be the same bits on every build: no fused multiply-add, no
# fast-math, and SSE2 arithmetic on 32-bit x86.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra -Wpedantic -Wshadow)

set(MEX_ARCH_X86 OFF)
set(MEX_ARCH_X86_32 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86|X86)$")
  set(MEX_ARCH_X86 ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(MEX_ARCH_X86_32 ON)
  endif()
endif()
if(MEX_ARCH_X86_32)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

# Windows guarantees a 16-byte aligned stack on x86-64 and only a 4-byte one
# on i386, whatever the caller. GCC for 64-bit Windows cannot realign the
# stack beyond 16 bytes (its SEH unwind tables have no way to describe it),
# so a 32- or 64-byte vector spilled by an AVX kernel lands at an address
# only 16-byte aligned, and an aligned move to it faults in one call in two
# or four. Debian's MinGW-w64 compilers emit unaligned moves for such spills;
# other builds of GCC emit aligned ones. The assembler option makes every
# aligned vector move unaligned (as fast on aligned data), whichever compiler
# wrote it. On i386 the compiler realigns its frames when it needs to, given
# the ABI's 4-byte incoming boundary, which we state rather than rely on each
# toolchain's default. tests/cases runs the case tables at every stack phase.
if(MINGW)
  add_compile_options(-Wa,-muse-unaligned-vector-move)
  if(MEX_ARCH_X86_32)
    add_compile_options(-mincoming-stack-boundary=2)
  endif()
endif()

if(MINGW)
  # Every module carries its own libgcc and libstdc++. Plug-ins must, to need
  # nothing but the host libraries and the C runtime; the host libraries and
  # the tests follow, so that no libgcc DLL is ever loaded: on i386 a plug-in
  # hands its unwind tables to such a DLL when it finds one loaded, after
  # which its own static unwinder no longer sees them and an exception thrown
  # and caught inside the plug-in ends the process.
  add_link_options(-static-libgcc -static-libstdc++)
  # No link time in the PE header, so the same sources give the same bytes.
  add_link_options(LINKER:--no-insert-timestamp)
endif()

option(MEX_WERROR "Treat warnings as errors" OFF)
if(MEX_WERROR)
  add_compile_options(-Werror)
endif()

# The instruction sets of the kernel libraries (cmake/SimdKernels.cmake),
# widest first, as simd::built() lists them, and the flags of each.
if(MEX_ARCH_X86)
  set(MEX_SIMD_ISAS avx512 avx2 sse2 scalar)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(MEX_SIMD_ISAS neon scalar)
else()
  set(MEX_SIMD_ISAS scalar)
endif()
set(MEX_SIMD_FLAGS_avx512 -mavx512f -mavx512dq -mavx512bw -mavx512vl -mavx2 -mfma)
set(MEX_SIMD_FLAGS_avx2 -mavx2 -mfma)
set(MEX_SIMD_FLAGS_sse2 "")
set(MEX_SIMD_FLAGS_neon "")
set(MEX_SIMD_FLAGS_scalar "")
