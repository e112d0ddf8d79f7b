// AVX2 traits: four doubles per vector (with FMA for filters).
#ifndef MEX_SIMD_X86_AVX2_HPP
#define MEX_SIMD_X86_AVX2_HPP

#include "simd/isa.hpp"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace simd {

struct Avx2 {
  static constexpr Isa isa = Isa::avx2;
  static constexpr int W = 4;
  using vec = __m256d;
  using mask = __m256d;  // all bits set in a true lane
  using ivec = __m128i;  // four integers

  static vec zero() { return _mm256_setzero_pd(); }
  static vec set1(double x) { return _mm256_set1_pd(x); }
  static vec load(const double *p) { return _mm256_load_pd(p); }
  static vec loadu(const double *p) { return _mm256_loadu_pd(p); }
  static void store(double *p, vec v) { _mm256_store_pd(p, v); }
  static void storeu(double *p, vec v) { _mm256_storeu_pd(p, v); }
  static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  static vec div(vec a, vec b) { return _mm256_div_pd(a, b); }
  static vec fmadd(vec a, vec b, vec c) { return _mm256_fmadd_pd(a, b, c); }
  static vec abs(vec a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  // As with SSE2: the second operand unless the first is strictly beyond it.
  static vec min(vec x, vec m) { return _mm256_min_pd(x, m); }
  static vec max(vec x, vec m) { return _mm256_max_pd(x, m); }
  static mask lt(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static mask le(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static mask gt(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static mask ge(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static mask eq(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static mask unord(vec a, vec b) { return _mm256_cmp_pd(a, b, _CMP_UNORD_Q); }
  static mask mand(mask a, mask b) { return _mm256_and_pd(a, b); }
  static mask mor(mask a, mask b) { return _mm256_or_pd(a, b); }
  static mask mnot(mask a) { return _mm256_xor_pd(a, all()); }
  static unsigned bits(mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  static vec select(mask m, vec a, vec b) { return _mm256_blendv_pd(b, a, m); }
  static ivec trunc_i32(vec v) { return _mm256_cvttpd_epi32(v); }
  static vec to_double(ivec i) { return _mm256_cvtepi32_pd(i); }
  static void store_i32(int32_t *p, ivec i) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), i);
  }
  // (The masked gathers, with an explicit source, keep GCC from warning
  // about the undefined source of the plain ones.)
  static vec gather(const double *base, ivec i) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, i, all(), 8);
  }
  // Four pair loads, not two gathers: the pairs are neighbours, and on some
  // processors (AMD's) a gather costs more than the loads it replaces. The
  // indices go through memory and come back as scalars, on the load ports;
  // the empty asm keeps the compiler from turning that into extractions from
  // the vector, which take the vector pipes the arithmetic needs.
  static void gather_pairs(const double *base, ivec i, vec &lo, vec &hi) {
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(k), i);
    __asm__("" : "+m"(k));
    const vec a = _mm256_set_m128d(_mm_loadu_pd(base + k[2]), _mm_loadu_pd(base + k[0]));
    const vec b = _mm256_set_m128d(_mm_loadu_pd(base + k[3]), _mm_loadu_pd(base + k[1]));
    lo = _mm256_unpacklo_pd(a, b);
    hi = _mm256_unpackhi_pd(a, b);
  }
  static vec gather_strided(const double *p, std::ptrdiff_t s) {
    const long long t = s;
    return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), p,
                                    _mm256_set_epi64x(3 * t, 2 * t, t, 0), all(), 8);
  }
  static void prefetch(const void *p) {
    _mm_prefetch(static_cast<const char *>(p), _MM_HINT_T0);
  }

  static constexpr int FW = 8;
  using fvec = __m256;
  static fvec fset1(float x) { return _mm256_set1_ps(x); }
  static fvec fload(const float *p) { return _mm256_load_ps(p); }
  static void fstore(float *p, fvec v) { _mm256_store_ps(p, v); }
  static fvec fadd(fvec a, fvec b) { return _mm256_add_ps(a, b); }
  static fvec ffmadd(fvec a, fvec b, fvec c) { return _mm256_fmadd_ps(a, b, c); }
  static fvec fmin(fvec x, fvec m) { return _mm256_min_ps(x, m); }
  static unsigned fle_bits(fvec a, fvec b) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LE_OQ)));
  }

 private:
  static vec all() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
};

}  // namespace simd

#endif  // MEX_SIMD_X86_AVX2_HPP
