// zudir's arithmetic: the pass over the data for its extremes and sum, the
// fitting of the bin grid, and the counting pass. The first pass has SSE2,
// AVX2 and AVX-512 versions, the counting SSE2 and AVX2 ones, chosen at run
// time.
//
// Every version gives the bits of the plain loops: the extremes are the first
// least and first greatest finite elements in storage order, the sum is
// that of the serial loop in storage order, and the bin index of x is the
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

// The smallest element count for which the AVX2/AVX-512 kernels are sought.
constexpr int32_t kWideFrom = 16384;

// Loops over the elements test the room left as n - i, never as i + step <= n:
// with n close to INT32_MAX the sum would overflow.

// --- Reading ahead ----------------------------------------------------------

// Both passes do little per element, so the loads alone keep too few memory
// requests in flight to stream from memory at full speed: each pass asks for
// the cache line kAhead elements ahead, one request per line of 8 doubles.
constexpr int32_t kAhead = 1024;

inline void fetch_ahead(const double *x, int32_t i, int32_t n) {
  if (i < n - kAhead) _mm_prefetch(reinterpret_cast<const char *>(x + i + kAhead), _MM_HINT_T0);
}

// --- Extremes and sum -----------------------------------------------------

struct Scan {
  double lo;       // least finite element (+Inf when there is none)
  double hi;       // greatest finite element (-Inf when there is none)
  double sum;      // finite elements summed in storage order from +0 (with_sum only)
  int32_t finite;  // how many elements are finite
};

// The plain loop, also the tail of the vector versions: finite elements
// only, strict comparisons, serial sum.
template <bool WithSum>
inline void scan_scalar(const double *x, int32_t begin, int32_t end, Scan &s) {
  for (int32_t i = begin; i < end; ++i) {
    const double v = x[i];
    if (!(std::fabs(v) < HUGE_VAL)) continue;
    ++s.finite;
    if (v < s.lo) s.lo = v;
    if (v > s.hi) s.hi = v;
    if (WithSum) s.sum += v;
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

// In the vector versions non-finite lanes are set aside by a mask: the
// SSE2 and AVX2 ones turn them into NaN (all bits set), which min and max
// pass over, since minpd/maxpd return their second operand unless the first
// is strictly smaller/greater, as the plain loop's comparisons do. The sum
// takes the lanes one by one in storage order, non-finite ones as +0, which
// leaves a sum that started at +0 unchanged.

template <bool WithSum>
inline void scan_sse2_impl(const double *x, int32_t n, Scan &s) {
  const __m128d abs_mask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  const __m128d inf = _mm_set1_pd(HUGE_VAL);
  __m128d lo = _mm_set1_pd(HUGE_VAL);
  __m128d hi = _mm_set1_pd(-HUGE_VAL);
  __m128i nonfinite = _mm_setzero_si128();  // minus one per non-finite lane
  double sum = s.sum;
  int32_t i = 0;
  for (; n - i >= 8; i += 8) {
    fetch_ahead(x, i, n);
    for (int k = 0; k < 8; k += 2) {
      const __m128d v = _mm_loadu_pd(x + i + k);
      const __m128d bad = _mm_cmpnlt_pd(_mm_and_pd(v, abs_mask), inf);
      const __m128d masked = _mm_or_pd(v, bad);
      lo = _mm_min_pd(masked, lo);
      hi = _mm_max_pd(masked, hi);
      nonfinite = _mm_add_epi64(nonfinite, _mm_castpd_si128(bad));
      if (WithSum) {
        const __m128d y = _mm_andnot_pd(bad, v);
        sum += _mm_cvtsd_f64(y);
        sum += _mm_cvtsd_f64(_mm_unpackhi_pd(y, y));
      }
    }
  }
  s.sum = sum;
  int64_t lost[2];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(lost), nonfinite);
  s.finite += i + static_cast<int32_t>(lost[0] + lost[1]);
  double l[2], h[2];
  _mm_storeu_pd(l, lo);
  _mm_storeu_pd(h, hi);
  fold_lanes(l, h, 2, s);
  scan_scalar<WithSum>(x, i, n, s);
}

// Summing a block at a time, with the serial sum's bits.
//
// Let the running sum s lie in the binade [L, 2L), where doubles are the
// multiples of u = L * 2^-52. While every partial sum of a block stays in
// that binade, each serial step s + y rounds to s + r, r being y rounded to
// a multiple of u, unless y lies exactly halfway between two multiples (then
// the tie goes to the even result, which depends on s). The r are computed
// as (y + 1.5 L) - 1.5 L, all of them and all their partial sums exactly, so
// their total R is exact in any order and s + R is the serial result. A
// block qualifies when it has no halfway y and the sum of its |y| (a bound
// on every partial sum of the r, with a margin) keeps s well inside the
// binade; any other block is summed serially.
constexpr int32_t kSumBlock = 64;

struct Binade {
  double lower;      // L
  double upper;      // 2 L
  double unit;       // u
  double half_unit;  // u / 2
  double magic;      // 1.5 L
  bool usable;       // L normal and far from overflow
};

inline Binade binade_of(double s) {
  uint64_t b;
  std::memcpy(&b, &s, sizeof b);
  b &= 0x7ff0000000000000ULL;
  Binade r;
  std::memcpy(&r.lower, &b, sizeof b);
  r.upper = 2 * r.lower;
  r.unit = r.lower * 0x1p-52;
  r.half_unit = r.lower * 0x1p-53;
  r.magic = 1.5 * r.lower;
  r.usable = r.lower >= 0x1p-1000 && r.lower <= 0x1p1000;
  return r;
}

// True when s + R is the serial sum of a block whose |y| add up to
// abs_total (each partial sum rounded, hence the relative margin) and in
// which `tie` tells whether some y lies halfway between multiples of u.
inline bool block_sum_is_exact(double s, const Binade &b, double abs_total, bool tie) {
  if (!b.usable || tie) return false;
  const double bound = abs_total * (1 + 0x1p-30) + 2 * kSumBlock * b.unit;
  const double size = std::fabs(s);
  return bound < 0.5 * b.lower && size - bound > b.lower && size + bound < b.upper;
}

// The serial sum of the finite elements of a block.
inline double serial_sum(const double *x, int32_t count, double s) {
  for (int32_t k = 0; k < count; ++k)
    if (std::fabs(x[k]) < HUGE_VAL) s += x[k];
  return s;
}

template <bool WithSum>
__attribute__((target("avx2"))) inline void scan_avx2_impl(const double *x, int32_t n, Scan &s) {
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d inf = _mm256_set1_pd(HUGE_VAL);
  __m256d lo = _mm256_set1_pd(HUGE_VAL);
  __m256d hi = _mm256_set1_pd(-HUGE_VAL);
  __m256i nonfinite = _mm256_setzero_si256();  // minus one per non-finite lane
  double sum = s.sum;
  int32_t i = 0;
  if (WithSum) {
    Binade binade = binade_of(sum);
    for (; n - i >= kSumBlock; i += kSumBlock) {
      const __m256d magic = _mm256_set1_pd(binade.magic);
      const __m256d half_unit = _mm256_set1_pd(binade.half_unit);
      __m256d rounded = _mm256_setzero_pd();
      __m256d size = _mm256_setzero_pd();
      __m256d tie = _mm256_setzero_pd();
      for (int32_t k = i; k < i + kSumBlock; k += 4) {
        if ((k & 7) == 0) fetch_ahead(x, k, n);
        const __m256d v = _mm256_loadu_pd(x + k);
        const __m256d bad = _mm256_cmp_pd(_mm256_and_pd(v, abs_mask), inf, _CMP_NLT_UQ);
        const __m256d masked = _mm256_or_pd(v, bad);
        lo = _mm256_min_pd(masked, lo);
        hi = _mm256_max_pd(masked, hi);
        nonfinite = _mm256_add_epi64(nonfinite, _mm256_castpd_si256(bad));
        const __m256d y = _mm256_andnot_pd(bad, v);
        const __m256d r = _mm256_sub_pd(_mm256_add_pd(y, magic), magic);
        tie = _mm256_or_pd(
            tie, _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(y, r), abs_mask), half_unit, _CMP_EQ_OQ));
        rounded = _mm256_add_pd(rounded, r);
        size = _mm256_add_pd(size, _mm256_and_pd(y, abs_mask));
      }
      double rl[4], sl[4];
      _mm256_storeu_pd(rl, rounded);
      _mm256_storeu_pd(sl, size);
      if (block_sum_is_exact(sum, binade, (sl[0] + sl[1]) + (sl[2] + sl[3]),
                             _mm256_movemask_pd(tie) != 0)) {
        sum += (rl[0] + rl[1]) + (rl[2] + rl[3]);
      } else {
        sum = serial_sum(x + i, kSumBlock, sum);
        binade = binade_of(sum);
      }
    }
  }
  double lanes[4];
  for (; n - i >= 8; i += 8) {
    fetch_ahead(x, i, n);
    for (int k = 0; k < 8; k += 4) {
      const __m256d v = _mm256_loadu_pd(x + i + k);
      const __m256d bad = _mm256_cmp_pd(_mm256_and_pd(v, abs_mask), inf, _CMP_NLT_UQ);
      const __m256d masked = _mm256_or_pd(v, bad);
      lo = _mm256_min_pd(masked, lo);
      hi = _mm256_max_pd(masked, hi);
      nonfinite = _mm256_add_epi64(nonfinite, _mm256_castpd_si256(bad));
      if (WithSum) {
        _mm256_storeu_pd(lanes, _mm256_andnot_pd(bad, v));
        for (int q = 0; q < 4; ++q) sum += lanes[q];
      }
    }
  }
  s.sum = sum;
  int64_t lost[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(lost), nonfinite);
  s.finite += i + static_cast<int32_t>((lost[0] + lost[1]) + (lost[2] + lost[3]));
  double l[4], h[4];
  _mm256_storeu_pd(l, lo);
  _mm256_storeu_pd(h, hi);
  fold_lanes(l, h, 4, s);
  scan_scalar<WithSum>(x, i, n, s);
}

template <bool WithSum>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) inline void scan_avx512_impl(
    const double *x, int32_t n, Scan &s) {
  const __m512d inf = _mm512_set1_pd(HUGE_VAL);
  __m512d lo = _mm512_set1_pd(HUGE_VAL);
  __m512d hi = _mm512_set1_pd(-HUGE_VAL);
  const __m512i one = _mm512_set1_epi64(1);
  __m512i finite = _mm512_setzero_si512();  // finite lanes
  double sum = s.sum;
  int32_t i = 0;
  if (WithSum) {
    Binade binade = binade_of(sum);
    for (; n - i >= kSumBlock; i += kSumBlock) {
      const __m512d magic = _mm512_set1_pd(binade.magic);
      const __m512d half_unit = _mm512_set1_pd(binade.half_unit);
      __m512d rounded = _mm512_setzero_pd();
      __m512d size = _mm512_setzero_pd();
      __mmask8 tie = 0;
      for (int32_t k = i; k < i + kSumBlock; k += 8) {
        fetch_ahead(x, k, n);
        const __m512d v = _mm512_loadu_pd(x + k);
        const __mmask8 good = _mm512_cmp_pd_mask(_mm512_abs_pd(v), inf, _CMP_LT_OQ);
        lo = _mm512_mask_min_pd(lo, good, v, lo);
        hi = _mm512_mask_max_pd(hi, good, v, hi);
        finite = _mm512_mask_add_epi64(finite, good, finite, one);
        const __m512d y = _mm512_maskz_mov_pd(good, v);
        const __m512d r = _mm512_sub_pd(_mm512_add_pd(y, magic), magic);
        tie |= _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(y, r)), half_unit, _CMP_EQ_OQ);
        rounded = _mm512_add_pd(rounded, r);
        size = _mm512_add_pd(size, _mm512_abs_pd(y));
      }
      double rl[8], sl[8];
      _mm512_storeu_pd(rl, rounded);
      _mm512_storeu_pd(sl, size);
      if (block_sum_is_exact(sum, binade, ((sl[0] + sl[1]) + (sl[2] + sl[3])) +
                                              ((sl[4] + sl[5]) + (sl[6] + sl[7])),
                             tie != 0)) {
        sum += ((rl[0] + rl[1]) + (rl[2] + rl[3])) + ((rl[4] + rl[5]) + (rl[6] + rl[7]));
      } else {
        sum = serial_sum(x + i, kSumBlock, sum);
        binade = binade_of(sum);
      }
    }
  }
  double lanes[8];
  for (; n - i >= 8; i += 8) {
    fetch_ahead(x, i, n);
    const __m512d v = _mm512_loadu_pd(x + i);
    const __mmask8 good = _mm512_cmp_pd_mask(_mm512_abs_pd(v), inf, _CMP_LT_OQ);
    lo = _mm512_mask_min_pd(lo, good, v, lo);
    hi = _mm512_mask_max_pd(hi, good, v, hi);
    finite = _mm512_mask_add_epi64(finite, good, finite, one);
    if (WithSum) {
      _mm512_storeu_pd(lanes, _mm512_maskz_mov_pd(good, v));
      for (int q = 0; q < 8; ++q) sum += lanes[q];
    }
  }
  s.sum = sum;
  int64_t kept[8];
  _mm512_storeu_si512(kept, finite);
  s.finite += static_cast<int32_t>(((kept[0] + kept[1]) + (kept[2] + kept[3])) +
                                   ((kept[4] + kept[5]) + (kept[6] + kept[7])));
  double l[8], h[8];
  _mm512_storeu_pd(l, lo);
  _mm512_storeu_pd(h, hi);
  fold_lanes(l, h, 8, s);
  scan_scalar<WithSum>(x, i, n, s);
}

// Extremes of the finite elements, their count and (with_sum) their serial
// sum, with the kernel of `level`.
inline Scan scan(simd::Level level, const double *x, int32_t n, bool with_sum) {
  Scan s{HUGE_VAL, -HUGE_VAL, 0.0, 0};
  switch (level) {
    case simd::Level::avx512:
      with_sum ? scan_avx512_impl<true>(x, n, s) : scan_avx512_impl<false>(x, n, s);
      break;
    case simd::Level::avx2:
      with_sum ? scan_avx2_impl<true>(x, n, s) : scan_avx2_impl<false>(x, n, s);
      break;
    default:
      with_sum ? scan_sse2_impl<true>(x, n, s) : scan_sse2_impl<false>(x, n, s);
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
// converting a NaN or out-of-range t. Lanes of a line of 8 elements count
// into the even and odd counters of a pair by their position.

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

// Counts the line whose bin indices are the 4 + 4 in a and b; `inside` has
// bit k set when lane k is inside. Returns how many lanes were counted: all
// 8, or those before the first one outside. A line all in one bin (runs of
// equal values are common in images) is counted with one addition.
inline int count_line(__m128i a, __m128i b, unsigned inside, counter_t *pairs) {
  int32_t idx[8];
  _mm_storeu_si128(reinterpret_cast<__m128i *>(idx), a);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(idx + 4), b);
  if (inside == 0xFF) {
    const __m128i first = _mm_shuffle_epi32(a, 0);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(a, first), _mm_cmpeq_epi32(b, first));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
      pairs[2 * idx[0]] += 8;
      return 8;
    }
    ++pairs[2 * idx[0]];
    ++pairs[2 * idx[1] + 1];
    ++pairs[2 * idx[2]];
    ++pairs[2 * idx[3] + 1];
    ++pairs[2 * idx[4]];
    ++pairs[2 * idx[5] + 1];
    ++pairs[2 * idx[6]];
    ++pairs[2 * idx[7] + 1];
    return 8;
  }
  const int stop = __builtin_ctz(~inside);
  for (int k = 0; k < stop; ++k) ++pairs[2 * idx[k] + (k & 1)];
  return stop;
}

// The vector versions work a line of 8 elements at a time and compute the
// quotients two lines ahead of the line they count: the increments of a line
// wait for its divisions, and without that lead they hold up the divisions
// of the lines after it.

struct LineSse2 {
  __m128d t[4];
};

inline LineSse2 line_sse2(const double *p, __m128d vf, __m128d vw, __m128d half) {
  LineSse2 l;
  for (int k = 0; k < 4; ++k)
    l.t[k] = _mm_add_pd(_mm_div_pd(_mm_sub_pd(_mm_loadu_pd(p + 2 * k), vf), vw), half);
  return l;
}

inline int count_line_sse2(const LineSse2 &l, __m128d low, __m128d high, counter_t *pairs) {
  unsigned inside = 0;
  __m128i j[4];
  for (int k = 0; k < 4; ++k) {
    inside |= static_cast<unsigned>(_mm_movemask_pd(
                  _mm_and_pd(_mm_cmpgt_pd(l.t[k], low), _mm_cmplt_pd(l.t[k], high))))
              << (2 * k);
    j[k] = _mm_cvttpd_epi32(l.t[k]);  // two indices in the low half
  }
  return count_line(_mm_unpacklo_epi64(j[0], j[1]), _mm_unpacklo_epi64(j[2], j[3]), inside,
                    pairs);
}

inline int32_t count_sse2(const double *x, int32_t i, int32_t n, double f, double w,
                          int32_t nbins, counter_t *pairs) {
  const __m128d vf = _mm_set1_pd(f);
  const __m128d vw = _mm_set1_pd(w);
  const __m128d half = _mm_set1_pd(0.5);
  const __m128d low = _mm_set1_pd(-1.0);
  const __m128d high = _mm_set1_pd(static_cast<double>(nbins));
  if (n - i >= 24) {
    LineSse2 next = line_sse2(x + i, vf, vw, half);
    LineSse2 after = line_sse2(x + i + 8, vf, vw, half);
    for (; n - i >= 24; i += 8) {
      fetch_ahead(x, i, n);
      const LineSse2 now = next;
      next = after;
      after = line_sse2(x + i + 16, vf, vw, half);
      const int counted = count_line_sse2(now, low, high, pairs);
      if (counted < 8) return i + counted;
    }
  }
  for (; n - i >= 8; i += 8) {
    const int counted = count_line_sse2(line_sse2(x + i, vf, vw, half), low, high, pairs);
    if (counted < 8) return i + counted;
  }
  return count_scalar(x, i, n, f, w, nbins, pairs);
}

struct LineAvx2 {
  __m256d t[2];
};

__attribute__((target("avx2"))) inline LineAvx2 line_avx2(const double *p, __m256d vf,
                                                          __m256d vw, __m256d half) {
  LineAvx2 l;
  for (int k = 0; k < 2; ++k)
    l.t[k] = _mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(p + 4 * k), vf), vw), half);
  return l;
}

__attribute__((target("avx2"))) inline int count_line_avx2(const LineAvx2 &l, __m256d low,
                                                           __m256d high, counter_t *pairs) {
  unsigned inside = 0;
  __m128i j[2];
  for (int k = 0; k < 2; ++k) {
    inside |= static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(
                  _mm256_cmp_pd(l.t[k], low, _CMP_GT_OQ), _mm256_cmp_pd(l.t[k], high, _CMP_LT_OQ))))
              << (4 * k);
    j[k] = _mm256_cvttpd_epi32(l.t[k]);
  }
  return count_line(j[0], j[1], inside, pairs);
}

__attribute__((target("avx2"))) inline int32_t count_avx2(const double *x, int32_t i,
                                                         int32_t n, double f, double w,
                                                         int32_t nbins, counter_t *pairs) {
  const __m256d vf = _mm256_set1_pd(f);
  const __m256d vw = _mm256_set1_pd(w);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d low = _mm256_set1_pd(-1.0);
  const __m256d high = _mm256_set1_pd(static_cast<double>(nbins));
  if (n - i >= 24) {
    LineAvx2 next = line_avx2(x + i, vf, vw, half);
    LineAvx2 after = line_avx2(x + i + 8, vf, vw, half);
    for (; n - i >= 24; i += 8) {
      fetch_ahead(x, i, n);
      const LineAvx2 now = next;
      next = after;
      after = line_avx2(x + i + 16, vf, vw, half);
      const int counted = count_line_avx2(now, low, high, pairs);
      if (counted < 8) return i + counted;
    }
  }
  for (; n - i >= 8; i += 8) {
    const int counted = count_line_avx2(line_avx2(x + i, vf, vw, half), low, high, pairs);
    if (counted < 8) return i + counted;
  }
  return count_scalar(x, i, n, f, w, nbins, pairs);
}


// The AVX2 kernel serves AVX-512 machines too: the division costs the same
// per element at either width, and the 256-bit kernel counts faster.
inline int32_t count(simd::Level level, const double *x, int32_t i, int32_t n, double f,
                     double w, int32_t nbins, counter_t *pairs) {
  if (level == simd::Level::sse2) return count_sse2(x, i, n, f, w, nbins, pairs);
  return count_avx2(x, i, n, f, w, nbins, pairs);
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
