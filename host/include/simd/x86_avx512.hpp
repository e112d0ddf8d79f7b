// AVX-512 traits (F, DQ, BW, VL): eight doubles per vector, masks in
// k-registers.
#ifndef MEX_SIMD_X86_AVX512_HPP
#define MEX_SIMD_X86_AVX512_HPP

#include "simd/isa.hpp"

// GCC 12 flags the deliberately undefined vectors inside its own AVX-512
// intrinsics as uninitialized (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

namespace simd {

// Masks are __mmask8 bit masks, lane k at bit k, so bits returns them unchanged and mand, mor and
// mnot are integer operations on eight bits.
struct Avx512 {
  static constexpr Isa isa = Isa::avx512;
  // ivec is __m256i, holding the eight 32-bit indices used by gather and produced by trunc_i32.
  static constexpr int W = 8;
  using vec = __m512d;
  using mask = __mmask8;
  using ivec = __m256i;  // eight integers

  static vec zero() { return _mm512_setzero_pd(); }
  static vec set1(double x) { return _mm512_set1_pd(x); }
  static vec load(const double *p) { return _mm512_load_pd(p); }
  static vec loadu(const double *p) { return _mm512_loadu_pd(p); }
  static void store(double *p, vec v) { _mm512_store_pd(p, v); }
  static void storeu(double *p, vec v) { _mm512_storeu_pd(p, v); }
  static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  static vec div(vec a, vec b) { return _mm512_div_pd(a, b); }
  static vec fmadd(vec a, vec b, vec c) { return _mm512_fmadd_pd(a, b, c); }
  static vec abs(vec a) { return _mm512_abs_pd(a); }
  // vminpd/vmaxpd: the second operand unless the first is strictly beyond it.
  static vec min(vec x, vec m) { return _mm512_min_pd(x, m); }
  static vec max(vec x, vec m) { return _mm512_max_pd(x, m); }
  static mask lt(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static mask le(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static mask gt(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static mask ge(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static mask eq(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static mask unord(vec a, vec b) { return _mm512_cmp_pd_mask(a, b, _CMP_UNORD_Q); }
  static mask mand(mask a, mask b) { return static_cast<mask>(a & b); }
  static mask mor(mask a, mask b) { return static_cast<mask>(a | b); }
  // ~ works on the promoted int; the cast back to __mmask8 keeps only the eight lane bits.
  static mask mnot(mask a) { return static_cast<mask>(~a); }
  static unsigned bits(mask m) { return m; }
  // mask_blend takes its third operand where the bit is set, so b and a are passed in that order
  // to give m ? a : b.
  static vec select(mask m, vec a, vec b) { return _mm512_mask_blend_pd(m, b, a); }
  // The 0xFF mask enables all eight lanes, so zero-masking never clears one; out-of-range or NaN
  // lanes give the x86 integer-indefinite value, INT32_MIN.
  static ivec trunc_i32(vec v) { return _mm512_maskz_cvttpd_epi32(0xFF, v); }
  static vec to_double(ivec i) { return _mm512_maskz_cvtepi32_pd(0xFF, i); }
  static void store_i32(int32_t *p, ivec i) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), i);
  }
  static vec gather(const double *base, ivec i) {
    // Scale 8 turns each 32-bit element index into a byte offset; every lane is enabled, and the
    // zero vector is the explicit source.
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, i, base, 8);
  }
  // Eight pair loads, not two gathers (see Avx2::gather_pairs).
  static void gather_pairs(const double *base, ivec i, vec &lo, vec &hi) {
    // Aligned to 32 bytes because _mm256_store_si256 requires it.
    alignas(32) int32_t k[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(k), i);
    __asm__("" : "+m"(k));  // read back from memory (see Avx2::gather_pairs)
    // Each pair is base[j] and base[j + 1] in one 128-bit load, the lower element first.
    auto pair = [base](int32_t j) { return _mm_loadu_pd(base + j); };
    // a holds the pairs of lanes 0-3, b those of lanes 4-7, lane by lane.
    const vec a = _mm512_insertf64x4(
        _mm512_castpd256_pd512(_mm256_set_m128d(pair(k[1]), pair(k[0]))),
        _mm256_set_m128d(pair(k[3]), pair(k[2])), 1);
    const vec b = _mm512_insertf64x4(
        _mm512_castpd256_pd512(_mm256_set_m128d(pair(k[5]), pair(k[4]))),
        _mm256_set_m128d(pair(k[7]), pair(k[6])), 1);
    // Indices 0 to 7 select from a and 8 to 15 from b; a holds pair(k0) in elements 0-1 up to
    // pair(k3) in 6-7, so the even indices give lo = base[k0], base[k1], ..., base[k7].
    lo = _mm512_permutex2var_pd(a, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), b);
    // The odd indices take the second element of each pair: hi = base[k0 + 1], ..., base[k7 + 1].
    hi = _mm512_permutex2var_pd(a, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), b);
  }
  static vec gather_strided(const double *p, std::ptrdiff_t s) {
    const long long t = s;
    // The indices 0, t, ..., 7t count elements, scale 8 makes them byte offsets, so lane k reads
    // p[k s]; 64-bit indices keep large strides from overflowing 32 bits.
    return _mm512_mask_i64gather_pd(
        _mm512_setzero_pd(), 0xFF,
        _mm512_set_epi64(7 * t, 6 * t, 5 * t, 4 * t, 3 * t, 2 * t, t, 0), p, 8);
  }
  static void prefetch(const void *p) {
    _mm_prefetch(static_cast<const char *>(p), _MM_HINT_T0);
  }

  // Sixteen floats fill the same 512-bit register, twice W.
  static constexpr int FW = 16;
  using fvec = __m512;
  static fvec fset1(float x) { return _mm512_set1_ps(x); }
  static fvec fload(const float *p) { return _mm512_load_ps(p); }
  static void fstore(float *p, fvec v) { _mm512_store_ps(p, v); }
  static fvec fadd(fvec a, fvec b) { return _mm512_add_ps(a, b); }
  static fvec ffmadd(fvec a, fvec b, fvec c) { return _mm512_fmadd_ps(a, b, c); }
  static fvec fmin(fvec x, fvec m) { return _mm512_min_ps(x, m); }
  // The compare yields a 16-bit mask with lane k at bit k, so it is returned as is.
  static unsigned fle_bits(fvec a, fvec b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
};

}  // namespace simd

#endif  // MEX_SIMD_X86_AVX512_HPP
