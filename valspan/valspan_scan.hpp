// The one-pass minimum and maximum behind valspan, with its vector kernels.
//
// The rule, in storage order: both values start as element 0; every later
// element x replaces the minimum when x < minimum, otherwise the maximum when
// x > maximum. Comparisons with NaN are false, so a NaN after element 0 is
// skipped and a NaN at element 0 is both results. A tie changes nothing, so
// among equal values the first one met stays; equal doubles have equal bits
// except +0 and -0, so this shows only when a result is zero.
//
// The kernels keep a running minimum and maximum per vector lane with
// MINPD/MAXPD, which compute exactly "x < m ? x : m" and "x > m ? x : m"
// (a NaN in x or a tie leaves m), so each lane follows the rule over its own
// elements. Across lanes only a zero result depends on which of the equal
// values came first. The data goes through in blocks: while the minimum is
// still above zero (or the maximum below it), the lanes are reduced after each
// block; in the block where the minimum first falls to zero (or the maximum
// first rises to zero) that block's first zero is looked up, since it is the
// first zero of the whole input. That happens at most once for each result,
// so the data is still read once, plus at most two blocks that are in cache.
//
// Every kernel takes the data and its element count (at least 1) and reads
// nothing outside x[0, count).
#ifndef VALSPAN_SCAN_HPP
#define VALSPAN_SCAN_HPP

#include "simd_level.h"

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VALSPAN_X86 1
// GCC 12 flags the deliberately undefined vector inside its own AVX-512
// intrinsics as uninitialized (a false positive).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace valspan {

struct Range {
  double lo;  // the minimum
  double hi;  // the maximum
};

// Elements per block between reductions of the lanes (32 KB).
constexpr std::ptrdiff_t kBlock = 4096;
// How far ahead of the loads the kernels prefetch, in elements (1 KB).
constexpr std::ptrdiff_t kAhead = 128;
// Below this many elements the SSE2 kernel runs without asking the CPU what
// it offers: cpuid can take tens of microseconds under virtualisation, more
// than the wider kernels would save on an input of this size.
constexpr int32_t kDetectFrom = int32_t{1} << 19;

// The rule over x[from, to), carrying on from r.
inline void scan_rest(const double *x, std::ptrdiff_t from, std::ptrdiff_t to, Range &r) {
  double lo = r.lo;
  double hi = r.hi;
  for (std::ptrdiff_t k = from; k < to; ++k) {
    const double v = x[k];
    if (v < lo) {
      lo = v;
    } else if (v > hi) {
      hi = v;
    }
  }
  r.lo = lo;
  r.hi = hi;
}

// The rule element by element, for machines without SSE2.
inline Range scan_scalar(const double *x, int32_t count) {
  Range r{x[0], x[0]};
  scan_rest(x, 1, count, r);
  return r;
}

// The first element of x[from, to) that compares equal to zero, with its sign.
inline double first_zero(const double *x, std::ptrdiff_t from, std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; ++k)
    if (x[k] == 0.0) return x[k];
  return 0.0;  // not reached: callers know the block holds a zero
}

// True while a later block could turn a result into a zero: the minimum is
// above zero or the maximum below it. Once false it stays false.
inline bool zero_pending(const Range &r) { return r.lo > 0.0 || r.hi < 0.0; }

// Brings r up to date with the lanes, which have seen x[0, to) and hold
// lane_lo and lane_hi as their smallest and largest values. [from, to) is the
// last block they took in; r was up to date before it, or zero_pending(r) was
// already false (then any change is to a nonzero value, whose bits are its
// value's).
inline void settle(Range &r, double lane_lo, double lane_hi, const double *x,
                   std::ptrdiff_t from, std::ptrdiff_t to) {
  if (lane_lo < r.lo) r.lo = lane_lo == 0.0 ? first_zero(x, from, to) : lane_lo;
  if (lane_hi > r.hi) r.hi = lane_hi == 0.0 ? first_zero(x, from, to) : lane_hi;
}

// The end of the block that starts at `start`, for vectors up to `end`,
// without overflow.
inline std::ptrdiff_t block_end(std::ptrdiff_t start, std::ptrdiff_t end) {
  return end - start > kBlock ? start + kBlock : end;
}

#ifdef VALSPAN_X86

// Each kernel takes the data in steps of four vectors, a block at a time.
// Within a block, steps before `mid` also prefetch the lines kAhead elements
// ahead; `mid` comes from prefetch_stop, so those lines lie inside the data.

// The end (exclusive) of the steps that may prefetch: the lines kAhead
// elements past a step at k lie inside x[0, n) while k + step <= n - kAhead.
inline std::ptrdiff_t prefetch_stop(std::ptrdiff_t n, std::ptrdiff_t step) {
  const std::ptrdiff_t m = n - kAhead;
  return m > 0 ? m - m % step : 0;
}

inline std::ptrdiff_t clamp_to(std::ptrdiff_t v, std::ptrdiff_t lo, std::ptrdiff_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// --- SSE2: four vectors of two per step -----------------------------------

struct LanesSse2 {
  __m128d lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3;
};

template <bool kPrefetch>
__attribute__((always_inline)) inline void take_sse2(LanesSse2 &l, const double *x, std::ptrdiff_t from, std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; k += 8) {
    const double *p = x + k;
    if (kPrefetch) _mm_prefetch(reinterpret_cast<const char *>(p + kAhead), _MM_HINT_T0);
    const __m128d v0 = _mm_loadu_pd(p);
    const __m128d v1 = _mm_loadu_pd(p + 2);
    const __m128d v2 = _mm_loadu_pd(p + 4);
    const __m128d v3 = _mm_loadu_pd(p + 6);
    l.lo0 = _mm_min_pd(v0, l.lo0);
    l.lo1 = _mm_min_pd(v1, l.lo1);
    l.lo2 = _mm_min_pd(v2, l.lo2);
    l.lo3 = _mm_min_pd(v3, l.lo3);
    l.hi0 = _mm_max_pd(v0, l.hi0);
    l.hi1 = _mm_max_pd(v1, l.hi1);
    l.hi2 = _mm_max_pd(v2, l.hi2);
    l.hi3 = _mm_max_pd(v3, l.hi3);
  }
}

// One block. Out of line so that the eight running vectors have the sixteen
// registers to themselves: with the caller's values also live, the compiler
// keeps one of them on the stack inside the loop.
__attribute__((noinline)) inline void block_sse2(LanesSse2 &lanes, const double *x,
                                                 std::ptrdiff_t from, std::ptrdiff_t mid,
                                                 std::ptrdiff_t to) {
  LanesSse2 l = lanes;
  take_sse2<true>(l, x, from, mid);
  take_sse2<false>(l, x, mid, to);
  lanes = l;
}

inline double lo_of(const LanesSse2 &l) {
  const __m128d m = _mm_min_pd(_mm_min_pd(l.lo0, l.lo1), _mm_min_pd(l.lo2, l.lo3));
  return _mm_cvtsd_f64(_mm_min_sd(m, _mm_unpackhi_pd(m, m)));
}

inline double hi_of(const LanesSse2 &l) {
  const __m128d m = _mm_max_pd(_mm_max_pd(l.hi0, l.hi1), _mm_max_pd(l.hi2, l.hi3));
  return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
}

inline Range scan_sse2(const double *x, int32_t count) {
  constexpr std::ptrdiff_t step = 8;
  const std::ptrdiff_t n = count;
  Range r{x[0], x[0]};
  if (r.lo != r.lo) return r;  // NaN at element 0
  const std::ptrdiff_t vec_end = n - n % step;
  if (vec_end > 0) {
    const std::ptrdiff_t stop = prefetch_stop(n, step);
    const __m128d seed = _mm_set1_pd(r.lo);
    LanesSse2 l{seed, seed, seed, seed, seed, seed, seed, seed};
    for (std::ptrdiff_t start = 0;;) {
      const std::ptrdiff_t end = block_end(start, vec_end);
      block_sse2(l, x, start, clamp_to(stop, start, end), end);
      if (end == vec_end || zero_pending(r)) settle(r, lo_of(l), hi_of(l), x, start, end);
      if (end == vec_end) break;
      start = end;
    }
  }
  scan_rest(x, vec_end, n, r);
  return r;
}

// --- AVX2: four vectors of four per step ----------------------------------
//
// The wider kernels inline everything into one function, whose running
// vectors stay in registers (no vector ever goes to the stack, which matters
// on 64-bit Windows, where the stack is not aligned for them).

#define VALSPAN_AVX2 __attribute__((target("avx2"), always_inline)) inline

struct LanesAvx2 {
  __m256d lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3;
};

template <bool kPrefetch>
VALSPAN_AVX2 void take_avx2(LanesAvx2 &l, const double *x, std::ptrdiff_t from,
                            std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; k += 16) {
    const double *p = x + k;
    if (kPrefetch) {
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead + 8), _MM_HINT_T0);
    }
    const __m256d v0 = _mm256_loadu_pd(p);
    const __m256d v1 = _mm256_loadu_pd(p + 4);
    const __m256d v2 = _mm256_loadu_pd(p + 8);
    const __m256d v3 = _mm256_loadu_pd(p + 12);
    l.lo0 = _mm256_min_pd(v0, l.lo0);
    l.lo1 = _mm256_min_pd(v1, l.lo1);
    l.lo2 = _mm256_min_pd(v2, l.lo2);
    l.lo3 = _mm256_min_pd(v3, l.lo3);
    l.hi0 = _mm256_max_pd(v0, l.hi0);
    l.hi1 = _mm256_max_pd(v1, l.hi1);
    l.hi2 = _mm256_max_pd(v2, l.hi2);
    l.hi3 = _mm256_max_pd(v3, l.hi3);
  }
}

VALSPAN_AVX2 double lo_of(const LanesAvx2 &l) {
  const __m256d m = _mm256_min_pd(_mm256_min_pd(l.lo0, l.lo1), _mm256_min_pd(l.lo2, l.lo3));
  const __m128d h = _mm_min_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
  return _mm_cvtsd_f64(_mm_min_sd(h, _mm_unpackhi_pd(h, h)));
}

VALSPAN_AVX2 double hi_of(const LanesAvx2 &l) {
  const __m256d m = _mm256_max_pd(_mm256_max_pd(l.hi0, l.hi1), _mm256_max_pd(l.hi2, l.hi3));
  const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(m), _mm256_extractf128_pd(m, 1));
  return _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
}

__attribute__((target("avx2"))) inline Range scan_avx2(const double *x, int32_t count) {
  constexpr std::ptrdiff_t step = 16;
  const std::ptrdiff_t n = count;
  Range r{x[0], x[0]};
  if (r.lo != r.lo) return r;  // NaN at element 0
  const std::ptrdiff_t vec_end = n - n % step;
  if (vec_end > 0) {
    const std::ptrdiff_t stop = prefetch_stop(n, step);
    const __m256d seed = _mm256_set1_pd(r.lo);
    LanesAvx2 l{seed, seed, seed, seed, seed, seed, seed, seed};
    for (std::ptrdiff_t start = 0;;) {
      const std::ptrdiff_t end = block_end(start, vec_end);
      const std::ptrdiff_t mid = clamp_to(stop, start, end);
      take_avx2<true>(l, x, start, mid);
      take_avx2<false>(l, x, mid, end);
      if (end == vec_end || zero_pending(r)) settle(r, lo_of(l), hi_of(l), x, start, end);
      if (end == vec_end) break;
      start = end;
    }
  }
  scan_rest(x, vec_end, n, r);
  return r;
}

#undef VALSPAN_AVX2

// --- AVX-512: four vectors of eight per step ------------------------------

#define VALSPAN_AVX512 __attribute__((target("avx512f"), always_inline)) inline

struct LanesAvx512 {
  __m512d lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3;
};

template <bool kPrefetch>
VALSPAN_AVX512 void take_avx512(LanesAvx512 &l, const double *x, std::ptrdiff_t from,
                                std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; k += 32) {
    const double *p = x + k;
    if (kPrefetch) {
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead + 8), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead + 16), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char *>(p + kAhead + 24), _MM_HINT_T0);
    }
    const __m512d v0 = _mm512_loadu_pd(p);
    const __m512d v1 = _mm512_loadu_pd(p + 8);
    const __m512d v2 = _mm512_loadu_pd(p + 16);
    const __m512d v3 = _mm512_loadu_pd(p + 24);
    l.lo0 = _mm512_min_pd(v0, l.lo0);
    l.lo1 = _mm512_min_pd(v1, l.lo1);
    l.lo2 = _mm512_min_pd(v2, l.lo2);
    l.lo3 = _mm512_min_pd(v3, l.lo3);
    l.hi0 = _mm512_max_pd(v0, l.hi0);
    l.hi1 = _mm512_max_pd(v1, l.hi1);
    l.hi2 = _mm512_max_pd(v2, l.hi2);
    l.hi3 = _mm512_max_pd(v3, l.hi3);
  }
}

VALSPAN_AVX512 double lo_of(const LanesAvx512 &l) {
  const __m512d m = _mm512_min_pd(_mm512_min_pd(l.lo0, l.lo1), _mm512_min_pd(l.lo2, l.lo3));
  const __m256d q = _mm256_min_pd(_mm512_castpd512_pd256(m), _mm512_extractf64x4_pd(m, 1));
  const __m128d h = _mm_min_pd(_mm256_castpd256_pd128(q), _mm256_extractf128_pd(q, 1));
  return _mm_cvtsd_f64(_mm_min_sd(h, _mm_unpackhi_pd(h, h)));
}

VALSPAN_AVX512 double hi_of(const LanesAvx512 &l) {
  const __m512d m = _mm512_max_pd(_mm512_max_pd(l.hi0, l.hi1), _mm512_max_pd(l.hi2, l.hi3));
  const __m256d q = _mm256_max_pd(_mm512_castpd512_pd256(m), _mm512_extractf64x4_pd(m, 1));
  const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(q), _mm256_extractf128_pd(q, 1));
  return _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
}

__attribute__((target("avx512f"))) inline Range scan_avx512(const double *x, int32_t count) {
  constexpr std::ptrdiff_t step = 32;
  const std::ptrdiff_t n = count;
  Range r{x[0], x[0]};
  if (r.lo != r.lo) return r;  // NaN at element 0
  const std::ptrdiff_t vec_end = n - n % step;
  if (vec_end > 0) {
    const std::ptrdiff_t stop = prefetch_stop(n, step);
    const __m512d seed = _mm512_set1_pd(r.lo);
    LanesAvx512 l{seed, seed, seed, seed, seed, seed, seed, seed};
    for (std::ptrdiff_t start = 0;;) {
      const std::ptrdiff_t end = block_end(start, vec_end);
      const std::ptrdiff_t mid = clamp_to(stop, start, end);
      take_avx512<true>(l, x, start, mid);
      take_avx512<false>(l, x, mid, end);
      if (end == vec_end || zero_pending(r)) settle(r, lo_of(l), hi_of(l), x, start, end);
      if (end == vec_end) break;
      start = end;
    }
  }
  scan_rest(x, vec_end, n, r);
  return r;
}

#undef VALSPAN_AVX512

#endif  // VALSPAN_X86

// The kernel for `level`; callers make sure the machine has it.
inline Range scan_with(simd::Level level, const double *x, int32_t count) {
#ifdef VALSPAN_X86
  switch (level) {
    case simd::Level::avx512:
      return scan_avx512(x, count);
    case simd::Level::avx2:
      return scan_avx2(x, count);
    default:
      return scan_sse2(x, count);
  }
#else
  (void)level;
  return scan_scalar(x, count);
#endif
}

// Minimum and maximum of x[0, count), count at least 1, with the widest
// kernel the machine offers when the input is large enough to be worth asking.
inline Range scan(const double *x, int32_t count) {
  if (count < kDetectFrom) return scan_with(simd::Level::sse2, x, count);
  return scan_with(simd::detect(), x, count);
}

}  // namespace valspan

#endif  // VALSPAN_SCAN_HPP
