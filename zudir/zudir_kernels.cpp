// zudir's two passes over the data, written once against the vector traits
// and compiled once per instruction set (mex_kernel_library), each unit with
// its own MEX_SIMD_ISA_<SET> and flags. Everything here but the two
// specialisations at the end has internal linkage, so no unit's code can
// stand in for another's.
//
// Helpers use compiler builtins, not <cmath>'s inline functions, for the
// same reason.
#include "simd/vec.hpp"
#include "zudir_core.hpp"

#include <cstdint>
#include <cstring>

namespace zudir {
namespace {

using V = simd::native;
using vec = V::vec;
using mask = V::mask;
constexpr int W = V::W;

// Both passes go a line of 8 elements (a cache line) at a time.
constexpr int32_t kLine = 8;
constexpr int kPerLine = kLine / W;  // vectors per line

// Loops over the elements test the room left as n - i, never as i + step <= n:
// with n close to INT32_MAX the sum would overflow.

// Both passes do little per element, so the loads alone keep too few memory
// requests in flight to stream from memory at full speed: each pass asks for
// the cache line kAhead elements ahead, once per line. (Inlined by force:
// GCC 12 splits the test from the hint into a function of its own, finds it
// without effect and drops every call.)
constexpr int32_t kAhead = 1024;

[[gnu::always_inline]] inline void fetch_ahead(const double *x, int32_t i, int32_t n) {
  if (n - i > kAhead) V::prefetch(x + i + kAhead);
}

bool finite(double v) { return __builtin_fabs(v) < __builtin_huge_val(); }

double hsum(vec v) {
  double lanes[W];
  V::storeu(lanes, v);
  double s = 0;
  for (int k = 0; k < W; ++k) s += lanes[k];
  return s;
}

// --- Extremes and sum --------------------------------------------------------

// The plain loop, also the tail of the vector one: finite elements only,
// strict comparisons, serial sum.
void scan_plain(const double *x, int32_t begin, int32_t end, bool with_sum, Scan &s) {
  for (int32_t i = begin; i < end; ++i) {
    const double v = x[i];
    if (!finite(v)) continue;
    if (v < s.lo) s.lo = v;
    if (v > s.hi) s.hi = v;
    if (with_sum) {
      ++s.finite;
      s.sum += v;
    }
  }
}

// A zero extreme is the first zero in storage order, with its sign: the
// plain loop keeps the first of equal values, and only zeros can be equal
// with different bits. The vector loop compares values only, and this
// settles the sign afterwards.
void settle_zero_extremes(const double *x, int32_t n, Scan &s) {
  if (s.lo != 0 && s.hi != 0) return;
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] == 0) {
      if (s.lo == 0) s.lo = x[i];
      if (s.hi == 0) s.hi = x[i];
      return;
    }
  }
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
constexpr int32_t kBlock = 64;

struct Binade {
  double lower;      // L
  double upper;      // 2 L
  double unit;       // u
  double half_unit;  // u / 2
  double magic;      // 1.5 L
  bool usable;       // L normal and far from overflow
};

Binade binade_of(double s) {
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
bool block_sum_is_exact(double s, const Binade &b, double abs_total, bool tie) {
  if (!b.usable || tie) return false;
  const double bound = abs_total * (1 + 0x1p-30) + 2 * kBlock * b.unit;
  const double size = __builtin_fabs(s);
  return bound < 0.5 * b.lower && size - bound > b.lower && size + bound < b.upper;
}

// One block's sums: the r and the |y| (two of each, for the vectors in even
// and odd places, which halves the chains of additions), and whether some y
// is a tie.
struct BlockSums {
  vec rounded0, rounded1, size0, size1;
  mask tie;
};

// One vector of a block: its elements as they are, taken into the extremes
// of every lane; or (Masked) with the non-finite ones as +0, counting the
// finite ones.
template <bool Masked>
[[gnu::always_inline]] inline vec block_element(const double *p, vec &lo, vec &hi,
                                                int32_t &finite_count) {
  const vec v = V::loadu(p);
  if (Masked) {
    const vec inf = V::set1(__builtin_huge_val());
    const mask good = V::lt(V::abs(v), inf);
    finite_count += __builtin_popcount(V::bits(good));
    return V::select(good, v, V::zero());
  }
  lo = V::min(v, lo);
  hi = V::max(v, hi);
  return v;
}

// Adds the r of y, and the |y|, to a block's sums.
[[gnu::always_inline]] inline void add_rounded(vec y, vec magic, vec half_unit, vec &rounded,
                                               vec &size, mask &tie) {
  const vec r = V::sub(V::add(y, magic), magic);
  tie = V::mor(tie, V::eq(V::abs(V::sub(y, r)), half_unit));
  rounded = V::add(rounded, r);
  size = V::add(size, V::abs(y));
}

// A block of kBlock elements: its sums, and (Masked false) the extremes of
// every lane. The first try (Masked false) takes the elements as they are:
// one NaN or infinity among them makes the sum of their magnitudes
// non-finite, and the block's sums are then taken again (Masked true) with
// the non-finite elements as +0, which leaves a sum that started at +0
// unchanged, and with its finite elements counted.
template <bool Masked>
[[gnu::always_inline]] inline BlockSums block(const double *x, int32_t i, int32_t n,
                                              const Binade &b, vec &lo, vec &hi,
                                              int32_t &finite_count) {
  const vec zero = V::zero();
  const vec magic = V::set1(b.magic);
  const vec half_unit = V::set1(b.half_unit);
  BlockSums t{zero, zero, zero, zero, V::lt(zero, zero)};
  for (int32_t k = i; k < i + kBlock; k += 2 * W) {
    if (!Masked)  // once per line, whether the step is shorter or longer
      for (int32_t line = k; line < k + 2 * W; line += kLine)
        if ((line - i) % kLine == 0) fetch_ahead(x, line, n);
    const vec y0 = block_element<Masked>(x + k, lo, hi, finite_count);
    const vec y1 = block_element<Masked>(x + k + W, lo, hi, finite_count);
    add_rounded(y0, magic, half_unit, t.rounded0, t.size0, t.tie);
    add_rounded(y1, magic, half_unit, t.rounded1, t.size1, t.tie);
  }
  return t;
}

// The serial sum of the finite elements of a block.
double serial_sum(const double *p, int32_t count, double s) {
  for (int32_t k = 0; k < count; ++k)
    if (finite(p[k])) s += p[k];
  return s;
}

// The extremes of every lane take the elements as they are: min and max pass
// over NaN, and an infinity among them shows as an infinite lane, after which
// the extremes are taken again with the non-finite elements as NaN.
void extremes(const double *p, vec &lo, vec &hi) {
  for (int q = 0; q < kPerLine; ++q) {
    const vec v = V::loadu(p + q * W);
    lo = V::min(v, lo);
    hi = V::max(v, hi);
  }
}

void finite_extremes(const double *x, int32_t end, vec &lo, vec &hi) {
  const vec inf = V::set1(__builtin_huge_val());
  const vec nan = V::set1(__builtin_nan(""));
  lo = inf;
  hi = V::sub(V::zero(), inf);
  for (int32_t i = 0; i < end; i += W) {
    const vec v = V::loadu(x + i);
    const vec m = V::select(V::lt(V::abs(v), inf), v, nan);
    lo = V::min(m, lo);
    hi = V::max(m, hi);
  }
}

// The vector pass over whole lines (with the sum, whole blocks), then the
// plain loop over the rest.
template <bool WithSum>
Scan scan_vector(const double *x, int32_t n) {
  Scan s{__builtin_huge_val(), -__builtin_huge_val(), 0.0, 0};
  const vec inf = V::set1(__builtin_huge_val());
  const vec minus_inf = V::sub(V::zero(), inf);
  vec lo = inf, hi = minus_inf;
  int32_t i = 0;
  if (WithSum) {
    Binade binade = binade_of(s.sum);
    for (; n - i >= kBlock; i += kBlock) {
      BlockSums t = block<false>(x, i, n, binade, lo, hi, s.finite);
      double size = hsum(V::add(t.size0, t.size1));
      if (finite(size)) {
        s.finite += kBlock;
      } else {
        t = block<true>(x, i, n, binade, lo, hi, s.finite);
        size = hsum(V::add(t.size0, t.size1));
      }
      if (block_sum_is_exact(s.sum, binade, size, V::bits(t.tie) != 0)) {
        s.sum += hsum(V::add(t.rounded0, t.rounded1));
      } else {
        s.sum = serial_sum(x + i, kBlock, s.sum);
        binade = binade_of(s.sum);
      }
    }
  } else {
    for (; n - i >= kLine; i += kLine) {
      fetch_ahead(x, i, n);
      extremes(x + i, lo, hi);
    }
  }
  if (V::bits(V::mor(V::eq(lo, minus_inf), V::eq(hi, inf))) != 0) finite_extremes(x, i, lo, hi);
  double l[W], h[W];
  V::storeu(l, lo);
  V::storeu(h, hi);
  for (int k = 0; k < W; ++k) {
    if (l[k] < s.lo) s.lo = l[k];
    if (h[k] > s.hi) s.hi = h[k];
  }
  scan_plain(x, i, n, WithSum, s);
  settle_zero_extremes(x, n, s);
  return s;
}

// --- Counting ----------------------------------------------------------------

// The counting goes a step of kStep elements at a time: a cache line, or two
// vectors where one vector holds a whole line.
constexpr int32_t kStep = 2 * W > kLine ? 2 * W : kLine;
constexpr int kPerStep = kStep / W;
constexpr unsigned kWholeStep = (1u << kStep) - 1;  // a bit per element

// The quotients t = (x - f) / w + 0.5 of a step.
struct Step {
  vec t[kPerStep];
};

struct GridLanes {
  vec f, w, half, low, high;  // high: nbins
};

[[gnu::always_inline]] inline Step quotients(const double *p, const GridLanes &g) {
  Step l;
  for (int q = 0; q < kPerStep; ++q)
    l.t[q] = V::add(V::div(V::sub(V::loadu(p + q * W), g.f), g.w), g.half);
  return l;
}

// Counts a step and returns how many of its elements were counted: all, or
// those before the first one outside the bins. Lanes in even and odd places
// count into the two counters of a pair. A line all in one bin (runs of
// equal values are common in images) is counted with one addition, lines in
// even and odd places again taking turns; i is the index of the step.
[[gnu::always_inline]] inline int count_step(const Step &l, const GridLanes &g, int32_t i,
                                             counter_t *pairs) {
  unsigned inside = 0;
  V::ivec jv[kPerStep];
  int32_t j[kStep];
  for (int q = 0; q < kPerStep; ++q) {
    inside |= V::bits(V::mand(V::gt(l.t[q], g.low), V::lt(l.t[q], g.high))) << (q * W);
    jv[q] = V::trunc_i32(l.t[q]);
    V::store_i32(j + q * W, jv[q]);
  }
  if (inside == kWholeStep) {
    for (int line = 0; line < kStep; line += kLine) {
      const int32_t *jl = j + line;
      if (jl[kLine - 1] == jl[0]) {
        const vec first = V::set1(static_cast<double>(jl[0]));
        unsigned same = 0;
        for (int q = 0; q < kPerLine; ++q)
          same |= V::bits(V::eq(V::to_double(jv[line / W + q]), first)) << (q * W);
        if (same == (1u << kLine) - 1) {
          (pairs + (((i + line) / kLine) & 1))[2 * jl[0]] += kLine;
          continue;
        }
      }
      // The increments read the bins back from memory: taking each out of a
      // vector register instead, as compilers otherwise do, is slower.
      asm("" : "+m"(j));
      for (int k = 0; k < kLine; ++k) ++(pairs + (k & 1))[2 * jl[k]];
    }
    return kStep;
  }
  const int stop = __builtin_ctz(~inside);
  asm("" : "+m"(j));
  for (int k = 0; k < stop; ++k) ++(pairs + (k & 1))[2 * j[k]];
  return stop;
}

// The quotients are computed two steps ahead of the step being counted: the
// increments of a step wait for its divisions, and without that lead they
// hold up the divisions of the steps after it.
int32_t count_vector(const double *x, int32_t i, int32_t n, double f, double w, int32_t nbins,
                     counter_t *pairs) {
  const GridLanes g{V::set1(f), V::set1(w), V::set1(0.5), V::set1(-1.0),
                    V::set1(static_cast<double>(nbins))};
  if (n - i >= 3 * kStep) {
    Step next = quotients(x + i, g);
    Step after = quotients(x + i + kStep, g);
    for (; n - i >= 3 * kStep; i += kStep) {
      for (int32_t line = 0; line < kStep; line += kLine) fetch_ahead(x, i + line, n);
      const Step now = next;
      next = after;
      after = quotients(x + i + 2 * kStep, g);
      const int counted = count_step(now, g, i, pairs);
      if (counted < kStep) return i + counted;
    }
  }
  for (; n - i >= kStep; i += kStep) {
    const int counted = count_step(quotients(x + i, g), g, i, pairs);
    if (counted < kStep) return i + counted;
  }
  const double bins = nbins;
  for (; i < n; ++i) {
    const double t = (x[i] - f) / w + 0.5;
    if (!(t > -1.0 && t < bins)) return i;
    ++pairs[2 * static_cast<int32_t>(t) + (i & 1)];
  }
  return n;
}

}  // namespace

template <>
Scan scan<V::isa>(const double *x, int32_t n, bool with_sum) {
  return with_sum ? scan_vector<true>(x, n) : scan_vector<false>(x, n);
}

template <>
int32_t count_from<V::isa>(const double *x, int32_t i, int32_t n, double f, double w,
                           int32_t nbins, counter_t *pairs) {
  return count_vector(x, i, n, f, w, nbins, pairs);
}

}  // namespace zudir
