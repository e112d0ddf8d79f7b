// SSE2 traits: two doubles per vector; the baseline of every x86 build.
#ifndef MEX_SIMD_X86_SSE2_HPP
#define MEX_SIMD_X86_SSE2_HPP

#include "simd/isa.hpp"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace simd {

// Bundles SSE2 operations as static functions over two double lanes (vec, mask, ivec) and four
// float lanes (the f-prefixed members), so each operation is a single call on the type with no
// state.
struct Sse2 {
  static constexpr Isa isa = Isa::sse2;
  static constexpr int W = 2;
  using vec = __m128d;
  using mask = __m128d;  // all bits set in a true lane
  using ivec = __m128i;  // two integers in the low half

  static vec zero() { return _mm_setzero_pd(); }
  static vec set1(double x) { return _mm_set1_pd(x); }
  // load requires p to be 16-byte aligned; loadu accepts any address.
  static vec load(const double *p) { return _mm_load_pd(p); }
  static vec loadu(const double *p) { return _mm_loadu_pd(p); }
  static void store(double *p, vec v) { _mm_store_pd(p, v); }
  static void storeu(double *p, vec v) { _mm_storeu_pd(p, v); }
  static vec add(vec a, vec b) { return _mm_add_pd(a, b); }
  static vec sub(vec a, vec b) { return _mm_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm_mul_pd(a, b); }
  static vec div(vec a, vec b) { return _mm_div_pd(a, b); }
  // Not fused: the product is rounded before the add, so results can differ in the last bit from a
  // true fused multiply-add.
  static vec fmadd(vec a, vec b, vec c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
  // -0.0 has only the sign bit set, so andnot clears just that bit; this also works on NaN and
  // -0.0.
  static vec abs(vec a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  // minpd and maxpd return their second operand unless the first is
  // strictly below (above) it: NaN in x and ties keep m.
  static vec min(vec x, vec m) { return _mm_min_pd(x, m); }
  static vec max(vec x, vec m) { return _mm_max_pd(x, m); }
  static mask lt(vec a, vec b) { return _mm_cmplt_pd(a, b); }
  static mask le(vec a, vec b) { return _mm_cmple_pd(a, b); }
  static mask gt(vec a, vec b) { return _mm_cmpgt_pd(a, b); }
  static mask ge(vec a, vec b) { return _mm_cmpge_pd(a, b); }
  static mask eq(vec a, vec b) { return _mm_cmpeq_pd(a, b); }
  static mask unord(vec a, vec b) { return _mm_cmpunord_pd(a, b); }
  static mask mand(mask a, mask b) { return _mm_and_pd(a, b); }
  static mask mor(mask a, mask b) { return _mm_or_pd(a, b); }
  // XOR with all ones flips every bit, so a true lane becomes all zeros and a false lane all ones.
  static mask mnot(mask a) { return _mm_xor_pd(a, _mm_castsi128_pd(_mm_set1_epi32(-1))); }
  // Bit 0 is lane 0 and bit 1 is lane 1; for example, only the high lane true gives 2.
  static unsigned bits(mask m) { return static_cast<unsigned>(_mm_movemask_pd(m)); }
  // A bitwise blend that is correct only when each mask lane is all ones or all zeros, as the
  // compare functions produce.
  static vec select(mask m, vec a, vec b) {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
  }
  // Truncates toward zero into the low two 32-bit lanes; NaN or out-of-range lanes give INT32_MIN.
  static ivec trunc_i32(vec v) { return _mm_cvttpd_epi32(v); }
  static vec to_double(ivec i) { return _mm_cvtepi32_pd(i); }
  // Writes 8 bytes, the two int32 results, at p.
  static void store_i32(int32_t *p, ivec i) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), i);
  }
  // The indices count elements, not bytes: the result is {base[i0], base[i1]} from the low two
  // 32-bit lanes of i.
  static vec gather(const double *base, ivec i) {
    const int32_t i0 = _mm_cvtsi128_si32(i);
    const int32_t i1 = _mm_cvtsi128_si32(_mm_srli_si128(i, 4));
    return _mm_loadh_pd(_mm_load_sd(base + i0), base + i1);
  }
  // Reads two adjacent doubles at each index, so base[i+1] must be readable; lo = {base[i0],
  // base[i1]}, hi = {base[i0+1], base[i1+1]}.
  static void gather_pairs(const double *base, ivec i, vec &lo, vec &hi) {
    const vec p0 = _mm_loadu_pd(base + _mm_cvtsi128_si32(i));
    const vec p1 = _mm_loadu_pd(base + _mm_cvtsi128_si32(_mm_srli_si128(i, 4)));
    lo = _mm_unpacklo_pd(p0, p1);
    hi = _mm_unpackhi_pd(p0, p1);
  }
  // Returns {p[0], p[s]}, where the stride s counts elements.
  static vec gather_strided(const double *p, std::ptrdiff_t s) {
    return _mm_loadh_pd(_mm_load_sd(p), p + s);
  }
  static void prefetch(const void *p) {
    _mm_prefetch(static_cast<const char *>(p), _MM_HINT_T0);
  }

  static constexpr int FW = 4;
  using fvec = __m128;
  static fvec fset1(float x) { return _mm_set1_ps(x); }
  static fvec fload(const float *p) { return _mm_load_ps(p); }
  static void fstore(float *p, fvec v) { _mm_store_ps(p, v); }
  static fvec fadd(fvec a, fvec b) { return _mm_add_ps(a, b); }
  static fvec ffmadd(fvec a, fvec b, fvec c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
  static fvec fmin(fvec x, fvec m) { return _mm_min_ps(x, m); }
  // Returns four bits, with bit k set when a[k] <= b[k]; a NaN lane gives 0.
  static unsigned fle_bits(fvec a, fvec b) {
    return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(a, b)));
  }
};

}  // namespace simd

#endif  // MEX_SIMD_X86_SSE2_HPP
