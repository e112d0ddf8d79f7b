// zudir's arithmetic: the pass over the data for its extremes and sum, the
// fitting of the bin grid, and the counting pass, with SSE2, AVX2 and
// AVX-512 versions of the two passes chosen at run time.
//
// Every version gives the bits of the plain loops: the extremes are the first
// least and first greatest finite elements in storage order, the sum is
// accumulated serially in storage order, and the bin index of x is the
// integer part of (x - f) / w + 0.5, with the subtraction, the division and
// the addition done in that order in double precision, lane by lane.
//
// Counts are accumulated in the counts output itself: each of its doubles
// holds two 32-bit counters while counting (even and odd lanes take turns,
// which halves the store-to-load chains on runs of equal bins), and
// finish_counts turns each pair into its sum as a double in place.
#ifndef ZUDIR_CORE_HPP
#define ZUDIR_CORE_HPP

#include "simd_level.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zudir {

// 32-bit counters that may share storage with the doubles of the output.
typedef uint32_t counter_t __attribute__((may_alias));

// --- Extremes and sum -----------------------------------------------------

struct Scan {
  double lo;       // least finite element (+Inf when there is none)
  double hi;       // greatest finite element (-Inf when there is none)
  double sum;      // finite elements summed in storage order from +0 (with_sum only)
  int32_t finite;  // how many elements are finite
};

// The plain loop, also the tail of the vector versions: finite elements
// only, strict comparisons, serial sum.
inline void scan_scalar(const double *x, int32_t begin, int32_t end, bool with_sum, Scan &s) {
  for (int32_t i = begin; i < end; ++i) {
    const double v = x[i];
    if (!(std::fabs(v) < HUGE_VAL)) continue;
    ++s.finite;
    if (v < s.lo) s.lo = v;
    if (v > s.hi) s.hi = v;
    if (with_sum) s.sum += v;
  }
}

// Lane results folded into the scalar state; only values are compared, the
// sign of a zero extreme is settled afterwards by settle_zero_extremes.
inline void fold_lanes(const double *lo, const double *hi, int lanes, Scan &s) {
  for (int k = 0; k < lanes; ++k) {
    if (lo[k] < s.lo) s.lo = lo[k];
    if (hi[k] > s.hi) s.hi = hi[k];
  }
}

// A zero extreme is the first zero in storage order, with its sign: the
// plain loop keeps the first of equal values, and only zeros can be equal
// with different bits.
inline void settle_zero_extremes(const double *x, int32_t n, Scan &s) {
  if (s.finite == 0 || (s.lo != 0 && s.hi != 0)) return;
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] == 0) {
      if (s.lo == 0) s.lo = x[i];
      if (s.hi == 0) s.hi = x[i];
      return;
    }
  }
}

// Non-finite lanes become NaN (all bits set), which min and max pass over:
// minpd/maxpd return their second operand unless the first is strictly
// smaller/greater, as the plain loop's comparisons do.
inline void scan_sse2(const double *x, int32_t n, bool with_sum, Scan &s) {
  const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d inf = _mm_set1_pd(HUGE_VAL);
  __m128d lo = _mm_set1_pd(HUGE_VAL);
  __m128d hi = _mm_set1_pd(-HUGE_VAL);
  int32_t nonfinite = 0;
  double sum = s.sum;
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const __m128d v = _mm_loadu_pd(x + i);
    const __m128d bad = _mm_cmpnlt_pd(_mm_and_pd(v, abs_mask), inf);
    const __m128d masked = _mm_or_pd(v, bad);
    lo = _mm_min_pd(masked, lo);
    hi = _mm_max_pd(masked, hi);
    nonfinite += __builtin_popcount(static_cast<unsigned>(_mm_movemask_pd(bad)));
    if (with_sum) {
      const __m128d y = _mm_andnot_pd(bad, v);
      sum += _mm_cvtsd_f64(y);
      sum += _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
    }
  }
  s.sum = sum;
  s.finite += i - nonfinite;
  double l[2], h[2];
  _mm_storeu_pd(l, lo);
  _mm_storeu_pd(h, hi);
  fold_lanes(l, h, 2, s);
  scan_scalar(x, i, n, with_sum, s);
}

__attribute__((target("avx2"))) inline void scan_avx2(const double *x, int32_t n,
                                                         bool with_sum, Scan &s) {
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d inf = _mm256_set1_pd(HUGE_VAL);
  __m256d lo = _mm256_set1_pd(HUGE_VAL);
  __m256d hi = _mm256_set1_pd(-HUGE_VAL);
  int32_t nonfinite = 0;
  double sum = s.sum;
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    const __m256d bad = _mm256_cmp_pd(_mm256_and_pd(v, abs_mask), inf, _CMP_NLT_UQ);
    const __m256d masked = _mm256_or_pd(v, bad);
    lo = _mm256_min_pd(masked, lo);
    hi = _mm256_max_pd(masked, hi);
    nonfinite += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(bad)));
    if (with_sum) {
      const __m256d y = _mm256_andnot_pd(bad, v);
      const __m128d a = _mm256_castpd256_pd128(y);
      const __m128d b = _mm256_extractf128_pd(y, 1);
      sum += _mm_cvtsd_f64(a);
      sum += _mm_cvtsd_f64(_mm_unpackhi_pd(a, a));
      sum += _mm_cvtsd_f64(b);
      sum += _mm_cvtsd_f64(_mm_unpackhi_pd(b, b));
    }
  }
  s.sum = sum;
  s.finite += i - nonfinite;
  double l[4], h[4];
  _mm256_storeu_pd(l, lo);
  _mm256_storeu_pd(h, hi);
  fold_lanes(l, h, 4, s);
  scan_scalar(x, i, n, with_sum, s);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) inline void scan_avx512(
    const double *x, int32_t n, bool with_sum, Scan &s) {
  const __m512d inf = _mm512_set1_pd(HUGE_VAL);
  __m512d lo = _mm512_set1_pd(HUGE_VAL);
  __m512d hi = _mm512_set1_pd(-HUGE_VAL);
  int32_t nonfinite = 0;
  double sum = s.sum;
  alignas(64) double lanes[8];
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512d v = _mm512_loadu_pd(x + i);
    const __mmask8 good = _mm512_cmp_pd_mask(_mm512_abs_pd(v), inf, _CMP_LT_OQ);
    lo = _mm512_mask_min_pd(lo, good, v, lo);
    hi = _mm512_mask_max_pd(hi, good, v, hi);
    nonfinite += 8 - __builtin_popcount(static_cast<unsigned>(good));
    if (with_sum) {
      _mm512_store_pd(lanes, _mm512_maskz_mov_pd(good, v));
      for (int k = 0; k < 8; ++k) sum += lanes[k];
    }
  }
  s.sum = sum;
  s.finite += i - nonfinite;
  double l[8], h[8];
  _mm512_storeu_pd(l, lo);
  _mm512_storeu_pd(h, hi);
  fold_lanes(l, h, 8, s);
  scan_scalar(x, i, n, with_sum, s);
}

// Extremes of the finite elements, their count and (with_sum) their serial
// sum, with the kernel of `level`.
inline Scan scan(simd::Level level, const double *x, int32_t n, bool with_sum) {
  Scan s{HUGE_VAL, -HUGE_VAL, 0.0, 0};
  switch (level) {
    case simd::Level::avx512:
      scan_avx512(x, n, with_sum, s);
      break;
    case simd::Level::avx2:
      scan_avx2(x, n, with_sum, s);
      break;
    default:
      scan_sse2(x, n, with_sum, s);
      break;
  }
  settle_zero_extremes(x, n, s);
  return s;
}

// --- Counting -------------------------------------------------------------

// Each count_* counts x[i], x[i+1], ... into the counter pairs until it meets
// an element outside the bins, and returns that element's index (n when it
// reaches the end). An element is inside when t = (x - f) / w + 0.5 lies in
// (-1, nbins): exactly when the integer part of t is a bin index, and never
// converting a NaN or out-of-range t.

inline bool bin_of(double x, double f, double w, double bins, int32_t &j) {
  const double t = (x - f) / w + 0.5;
  if (!(t > -1.0 && t < bins)) return false;
  j = static_cast<int32_t>(t);
  return true;
}

inline int32_t count_scalar(const double *x, int32_t i, int32_t n, double f, double w,
                            int32_t nbins, counter_t *pairs) {
  const double bins = nbins;
  for (; i < n; ++i) {
    int32_t j;
    if (!bin_of(x[i], f, w, bins, j)) return i;
    ++pairs[2 * j + (i & 1)];
  }
  return n;
}

inline int32_t count_sse2(const double *x, int32_t i, int32_t n, double f, double w,
                          int32_t nbins, counter_t *pairs) {
  const __m128d vf = _mm_set1_pd(f);
  const __m128d vw = _mm_set1_pd(w);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(-1.0);
  const __m128d high = _mm_set1_pd(static_cast<double>(nbins));
  for (; i + 2 <= n; i += 2) {
    const __m128d t = _mm_add_pd(_mm_div_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vf), vw), half);
    const int inside = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(t, low), _mm_cmplt_pd(t, high)));
    const __m128i j = _mm_cvttpd_epi32(t);
    const int32_t j0 = _mm_cvtsi128_si32(j);
    const int32_t j1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(j, 1));
    if (inside == 3) {
      ++pairs[2 * j0];
      ++pairs[2 * j1 + 1];
    } else {
      if ((inside & 1) == 0) return i;
      ++pairs[2 * j0];
      return i + 1;
    }
  }
  return count_scalar(x, i, n, f, w, nbins, pairs);
}

__attribute__((target("avx2"))) inline int32_t count_avx2(const double *x, int32_t i,
                                                             int32_t n, double f, double w,
                                                             int32_t nbins, counter_t *pairs) {
  const __m256d vf = _mm256_set1_pd(f);
  const __m256d vw = _mm256_set1_pd(w);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d low = _mm256_set1_pd(-1.0);
  const __m256d high = _mm256_set1_pd(static_cast<double>(nbins));
  alignas(16) int32_t idx[4];
  for (; i + 4 <= n; i += 4) {
    const __m256d t =
        _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(x + i), vf), vw), half);
    const int inside = _mm256_movemask_pd(
        _mm256_and_pd(_mm256_cmp_pd(t, low, _CMP_GT_OQ), _mm256_cmp_pd(t, high, _CMP_LT_OQ)));
    _mm_store_si128(reinterpret_cast<__m128i *>(idx), _mm256_cvttpd_epi32(t));
    if (inside == 0xF) {
      ++pairs[2 * idx[0]];
      ++pairs[2 * idx[1] + 1];
      ++pairs[2 * idx[2]];
      ++pairs[2 * idx[3] + 1];
    } else {
      const int stop = __builtin_ctz(static_cast<unsigned>(~inside));
      for (int k = 0; k < stop; ++k) ++pairs[2 * idx[k] + (k & 1)];
      return i + stop;
    }
  }
  return count_scalar(x, i, n, f, w, nbins, pairs);
}

__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) inline int32_t count_avx512(
    const double *x, int32_t i, int32_t n, double f, double w, int32_t nbins,
    counter_t *pairs) {
  const __m512d vf = _mm512_set1_pd(f);
  const __m512d vw = _mm512_set1_pd(w);
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d low = _mm512_set1_pd(-1.0);
  const __m512d high = _mm512_set1_pd(static_cast<double>(nbins));
  alignas(32) int32_t idx[8];
  for (; i + 8 <= n; i += 8) {
    const __m512d t =
        _mm512_add_pd(_mm512_div_pd(_mm512_sub_pd(_mm512_loadu_pd(x + i), vf), vw), half);
    const unsigned inside = _mm512_cmp_pd_mask(t, low, _CMP_GT_OQ) &
                            _mm512_cmp_pd_mask(t, high, _CMP_LT_OQ);
    _mm256_store_si256(reinterpret_cast<__m256i *>(idx), _mm512_maskz_cvttpd_epi32(0xFF, t));
    if (inside == 0xFF) {
      ++pairs[2 * idx[0]];
      ++pairs[2 * idx[1] + 1];
      ++pairs[2 * idx[2]];
      ++pairs[2 * idx[3] + 1];
      ++pairs[2 * idx[4]];
      ++pairs[2 * idx[5] + 1];
      ++pairs[2 * idx[6]];
      ++pairs[2 * idx[7] + 1];
    } else {
      const int stop = __builtin_ctz(~inside);
      for (int k = 0; k < stop; ++k) ++pairs[2 * idx[k] + (k & 1)];
      return i + stop;
    }
  }
  return count_scalar(x, i, n, f, w, nbins, pairs);
}

inline int32_t count(simd::Level level, const double *x, int32_t i, int32_t n, double f,
                     double w, int32_t nbins, counter_t *pairs) {
  switch (level) {
    case simd::Level::avx512:
      return count_avx512(x, i, n, f, w, nbins, pairs);
    case simd::Level::avx2:
      return count_avx2(x, i, n, f, w, nbins, pairs);
    default:
      return count_sse2(x, i, n, f, w, nbins, pairs);
  }
}

// Turns each counter pair of `out` into its sum as a double, in place.
inline void finish_counts(double *out, int32_t nbins) {
  for (int32_t j = 0; j < nbins; ++j) {
    uint32_t pair[2];
    std::memcpy(pair, out + j, sizeof pair);
    const double total = static_cast<double>(static_cast<uint64_t>(pair[0]) + pair[1]);
    std::memcpy(out + j, &total, sizeof total);
  }
}

// --- Grid -----------------------------------------------------------------

constexpr int32_t kMaxBins = 20000;
constexpr int32_t kDefaultBins = 101;

enum class Fit {
  ok,
  no_bins,       // bin-count mode with a count below 0.5
  too_many,      // more than kMaxBins; `shown` is the count, at most INT32_MAX
  out_of_range,  // the grid cannot be placed in double precision
};

struct Grid {
  Fit fit = Fit::ok;
  double w = 0;  // bin width
  double f = 0;  // centre of bin 0
  int32_t nbins = 0;
  int32_t shown = 0;  // the count printed with the bin-limit error
};

inline bool spans_are_finite(double lo, double hi, double c) {
  return std::isfinite(hi - lo) && std::isfinite(c - lo) && std::isfinite(hi - c);
}

// Bin-width mode: the width is -v (v < 0, finite). lo <= hi and c finite.
inline Grid fit_width(double lo, double hi, double c, double v) {
  Grid g;
  if (!spans_are_finite(lo, hi, c)) {
    g.fit = Fit::out_of_range;
    return g;
  }
  const double w = -v;
  const double k = std::ceil((c - lo - 0.49999 * w) / w);
  const double f = c - k * w;
  // ceil(...) + 1 in double: a whole number, exact while it matters, and
  // compared before any conversion.
  const double bins = std::ceil((hi - f - 0.49999 * w) / w) + 1.0;
  if (bins > kMaxBins) {
    g.fit = Fit::too_many;
    g.shown = bins >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(bins);
    return g;
  }
  if (!(bins >= 1.0) || !std::isfinite(f)) {
    g.fit = Fit::out_of_range;
    return g;
  }
  g.w = w;
  g.f = f;
  g.nbins = static_cast<int32_t>(bins);
  return g;
}

// Bin-count mode: v >= 0 or +Inf (not NaN). lo <= hi and c finite.
inline Grid fit_count(double lo, double hi, double c, double v) {
  Grid g;
  const double rounded = v + 0.5;
  if (rounded < 1.0) {
    g.fit = Fit::no_bins;
    return g;
  }
  if (rounded >= kMaxBins + 1.0) {
    g.fit = Fit::too_many;
    g.shown = rounded >= 2147483648.0 ? INT32_MAX : static_cast<int32_t>(rounded);
    return g;
  }
  const int32_t nbins = static_cast<int32_t>(rounded);
  if (!spans_are_finite(lo, hi, c)) {
    g.fit = Fit::out_of_range;
    return g;
  }
  double w = (hi - lo) / ((nbins - 1) + 0.99998);
  // All elements equal (or a span too small to divide): unit first width.
  if (w == 0) w = 1.0;
  // k is a whole number; held as a double it gives the same products and
  // sums as the 32-bit k wherever that k exists.
  double k = std::ceil((c - lo - 0.5 * w) / w);
  // With c not above hi, k >= nbins would leave no bin at or above c, and the
  // high-side correction would give a zero or negative width: put c at the
  // centre of the last bin instead, and let the low side widen the bins.
  const bool c_in_last_bin = k > nbins - 1 && !(c > hi);
  if (c_in_last_bin) k = nbins - 1;
  if (c - k * w - 0.49999 * w > lo) {
    w = (c - lo) / (k + 0.49999);
  } else {
    const double r = nbins - k - 1;
    if (hi > c + r * w + 0.49999 * w) w = (hi - c) / (r + 0.49999);
  }
  k = std::ceil((c - lo - 0.49999 * w) / w);
  if (c_in_last_bin && k > nbins - 1) k = nbins - 1;
  const double f = c - k * w;
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(f)) {
    g.fit = Fit::out_of_range;
    return g;
  }
  g.w = w;
  g.f = f;
  g.nbins = nbins;
  return g;
}

}  // namespace zudir

#endif  // ZUDIR_CORE_HPP
