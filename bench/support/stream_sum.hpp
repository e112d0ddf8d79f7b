// The plain streaming read: the sum of an array with the widest vectors the
// processor has, four accumulators and nothing else per element. It is the
// speed bound a one-pass function over the same array can approach; the
// valspan benchmark and the performance report both measure against it.
#ifndef BENCH_STREAM_SUM_HPP
#define BENCH_STREAM_SUM_HPP

#include "simd_level.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 reports false maybe-uninitialized warnings inside its own AVX-512
// headers once their functions are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#define STREAM_SUM_X86 1
#endif

namespace stream_sum {

#ifdef STREAM_SUM_X86
inline double sse2(const double *x, int64_t n) {
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    a0 = _mm_add_pd(a0, _mm_loadu_pd(x + k));
    a1 = _mm_add_pd(a1, _mm_loadu_pd(x + k + 2));
    a2 = _mm_add_pd(a2, _mm_loadu_pd(x + k + 4));
    a3 = _mm_add_pd(a3, _mm_loadu_pd(x + k + 6));
  }
  const __m128d s = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
  double total = _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
  for (; k < n; ++k) total += x[k];
  return total;
}

__attribute__((target("avx2"))) inline double avx2(const double *x, int64_t n) {
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    a0 = _mm256_add_pd(a0, _mm256_loadu_pd(x + k));
    a1 = _mm256_add_pd(a1, _mm256_loadu_pd(x + k + 4));
    a2 = _mm256_add_pd(a2, _mm256_loadu_pd(x + k + 8));
    a3 = _mm256_add_pd(a3, _mm256_loadu_pd(x + k + 12));
  }
  const __m256d s4 = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(s4), _mm256_extractf128_pd(s4, 1));
  double total = _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
  for (; k < n; ++k) total += x[k];
  return total;
}

__attribute__((target("avx512f"))) inline double avx512(const double *x, int64_t n) {
  __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 32 <= n; k += 32) {
    a0 = _mm512_add_pd(a0, _mm512_loadu_pd(x + k));
    a1 = _mm512_add_pd(a1, _mm512_loadu_pd(x + k + 8));
    a2 = _mm512_add_pd(a2, _mm512_loadu_pd(x + k + 16));
    a3 = _mm512_add_pd(a3, _mm512_loadu_pd(x + k + 24));
  }
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, _mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)));
  double total = 0.0;
  for (double lane : lanes) total += lane;
  for (; k < n; ++k) total += x[k];
  return total;
}
#endif

// The sum at `level` (plain scalar additions off x86).
inline double sum(simd::Level level, const double *x, int64_t n) {
#ifdef STREAM_SUM_X86
  switch (level) {
    case simd::Level::avx512:
      return avx512(x, n);
    case simd::Level::avx2:
      return avx2(x, n);
    default:
      return sse2(x, n);
  }
#else
  (void)level;
  double total = 0;
  for (int64_t k = 0; k < n; ++k) total += x[k];
  return total;
#endif
}

}  // namespace stream_sum

#endif  // BENCH_STREAM_SUM_HPP
