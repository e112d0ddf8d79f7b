// The vector traits of the translation unit being compiled: simd::native is
// the traits type of the instruction set named by MEX_SIMD_ISA_<NAME>, which
// cmake/SimdKernels.cmake defines, with that set's compiler flags, in each
// unit it makes from a kernel source.
//
// Every traits type T offers the same static operations on T::vec, a vector
// of T::W doubles (W = 1 for the scalar one), T::mask, the lanes' truth
// values, and T::ivec, W 32-bit integers:
//
//   zero(), set1(x), load(p) / store(p, v) (p aligned to the vector's size),
//   loadu(p) / storeu(p, v) (any p), add, sub, mul, div (each one IEEE
//   operation per lane, never fused), abs(v);
//   fmadd(a, b, c): a * b + c, fused where the set has it -- for filters whose
//     error bound allows either rounding, never for a result;
//   min(x, m): x < m ? x : m;  max(x, m): x > m ? x : m  (so a NaN in x, or a
//     tie, keeps m: the scalar rule "if (x < m) m = x" lane by lane);
//   lt, le, gt, ge, eq (ordered: false when either lane is NaN), unord(a, b)
//     (either lane NaN); mand, mor, mnot on masks; bits(m): lane k -> bit k;
//   select(m, a, b): m ? a : b;
//   trunc_i32(v): each lane truncated toward zero (a lane outside the 32-bit
//     range, or NaN, gives an unspecified value, never a fault); to_double(i);
//     store_i32(p, i): W integers to any p;
//   gather(base, i): lane k = base[i[k]];  gather_strided(p, s): lane k = p[k s];
//   gather_pairs(base, i, lo, hi): lane k of lo = base[i[k]], of hi =
//     base[i[k] + 1] (two neighbouring entries, read as one pair per lane);
//   prefetch(p): a hint to bring p's cache line in.
//
// and, in single precision for filters (whose error bounds cover their
// rounding; never for a result), T::fvec of T::FW floats (twice W, 1 for the
// scalar one): fset1(x), fload(p) / fstore(p, v) (p aligned to the vector's
// size), fadd, ffmadd(a, b, c) (a * b + c, fused where the set has it),
// fmin(x, m): x < m ? x : m, and fle_bits(a, b): lane k -> bit k of a <= b
// (false when either is NaN).
//
// Code in a kernel unit must not define non-template inline functions
// outside the kernel's own templates: the linker would keep one copy of
// them, perhaps the one built for the widest set (see the object check in
// tests/).
#ifndef MEX_SIMD_VEC_HPP
#define MEX_SIMD_VEC_HPP

#include "simd/isa.hpp"

#if defined(MEX_SIMD_ISA_AVX512)
#include "simd/x86_avx512.hpp"
namespace simd {
using native = Avx512;
}
#elif defined(MEX_SIMD_ISA_AVX2)
#include "simd/x86_avx2.hpp"
namespace simd {
using native = Avx2;
}
#elif defined(MEX_SIMD_ISA_SSE2)
#include "simd/x86_sse2.hpp"
namespace simd {
using native = Sse2;
}
#elif defined(MEX_SIMD_ISA_NEON)
#include "simd/arm_neon.hpp"
namespace simd {
using native = Neon;
}
#elif defined(MEX_SIMD_ISA_SCALAR)
#include "simd/scalar.hpp"
namespace simd {
using native = Scalar;
}
#else
#error "kernel sources are compiled once per instruction set by mex_kernel_library"
#endif

#endif  // MEX_SIMD_VEC_HPP
