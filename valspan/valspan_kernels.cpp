// The valspan scan over the vector traits of the unit being compiled: built
// once per instruction set by mex_kernel_library (see valspan_core.hpp for
// the rule and the way the lanes keep it).
//
// Everything but the kernel's own specialisation stays in an anonymous
// namespace, so no unit shares a function with another built for a wider set.
#include <cstddef>
#include <cstdint>

#include "simd/vec.hpp"
#include "valspan_core.hpp"

namespace valspan {
namespace {

using V = simd::native;
using Vec = V::vec;

// Elements per block between reductions of the lanes (32 KB).
constexpr std::ptrdiff_t kBlock = 4096;
// How far ahead of the loads the kernel prefetches, in elements (1 KB).
constexpr std::ptrdiff_t kAhead = 128;
// Elements per step: four vectors, each with its own running pair.
constexpr std::ptrdiff_t kStep = 4 * V::W;
// Elements per cache line.
constexpr std::ptrdiff_t kLine = 8;

struct Lanes {
  Vec lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3;
};

// The rule over x[from, to), carrying on from r.
void scan_rest(const double *x, std::ptrdiff_t from, std::ptrdiff_t to, Range &r) {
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

template <bool kPrefetch>
inline __attribute__((always_inline)) void take(Lanes &l, const double *x,
                                                std::ptrdiff_t from, std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; k += kStep) {
    const double *p = x + k;
    if (kPrefetch)
      for (std::ptrdiff_t line = 0; line < kStep; line += kLine)
        V::prefetch(p + kAhead + line);
    const Vec v0 = V::loadu(p);
    const Vec v1 = V::loadu(p + V::W);
    const Vec v2 = V::loadu(p + 2 * V::W);
    const Vec v3 = V::loadu(p + 3 * V::W);
    l.lo0 = V::min(v0, l.lo0);
    l.lo1 = V::min(v1, l.lo1);
    l.lo2 = V::min(v2, l.lo2);
    l.lo3 = V::min(v3, l.lo3);
    l.hi0 = V::max(v0, l.hi0);
    l.hi1 = V::max(v1, l.hi1);
    l.hi2 = V::max(v2, l.hi2);
    l.hi3 = V::max(v3, l.hi3);
  }
}

// One block: the steps before `mid` also prefetch. Out of line, so that the
// eight running vectors have the registers to themselves: with the caller's
// values also live, a set with sixteen registers keeps one of them on the
// stack inside the loop.
__attribute__((noinline)) void block(Lanes &lanes, const double *x, std::ptrdiff_t from,
                                     std::ptrdiff_t mid, std::ptrdiff_t to) {
  Lanes l = lanes;
  take<true>(l, x, from, mid);
  take<false>(l, x, mid, to);
  lanes = l;
}

// The smallest and largest lane values. The lanes hold no NaN (a NaN at
// element 0 never gets here, later ones are never taken in), and equal
// values differ only for zeros, which settle() looks up: any order will do.
double lowest(const Lanes &l) {
  double t[V::W];
  V::storeu(t, V::min(V::min(l.lo0, l.lo1), V::min(l.lo2, l.lo3)));
  double m = t[0];
  for (int q = 1; q < V::W; ++q) m = t[q] < m ? t[q] : m;
  return m;
}

double highest(const Lanes &l) {
  double t[V::W];
  V::storeu(t, V::max(V::max(l.hi0, l.hi1), V::max(l.hi2, l.hi3)));
  double m = t[0];
  for (int q = 1; q < V::W; ++q) m = t[q] > m ? t[q] : m;
  return m;
}

// The first element of x[from, to) that compares equal to zero, with its sign.
double first_zero(const double *x, std::ptrdiff_t from, std::ptrdiff_t to) {
  for (std::ptrdiff_t k = from; k < to; ++k)
    if (x[k] == 0.0) return x[k];
  return 0.0;  // not reached: callers know the block holds a zero
}

// True while a later block could turn a result into a zero: the minimum is
// above zero or the maximum below it. Once false it stays false.
bool zero_pending(const Range &r) { return r.lo > 0.0 || r.hi < 0.0; }

// Brings r up to date with the lanes, which have seen x[0, to). [from, to) is
// the last block they took in; r was up to date before it, or zero_pending(r)
// was already false (then any change is to a nonzero value, whose bits are
// its value's).
void settle(Range &r, const Lanes &l, const double *x, std::ptrdiff_t from,
            std::ptrdiff_t to) {
  const double lo = lowest(l);
  const double hi = highest(l);
  if (lo < r.lo) r.lo = lo == 0.0 ? first_zero(x, from, to) : lo;
  if (hi > r.hi) r.hi = hi == 0.0 ? first_zero(x, from, to) : hi;
}

}  // namespace

template <>
Range scan<V::isa>(const double *x, int32_t count) {
  const std::ptrdiff_t n = count;
  Range r{x[0], x[0]};
  if (r.lo != r.lo) return r;  // NaN at element 0
  const std::ptrdiff_t vec_end = n - n % kStep;
  if (vec_end > 0) {
    // The steps that may prefetch: the lines kAhead elements past a step at k
    // lie inside x[0, n) while k + kStep <= n - kAhead.
    const std::ptrdiff_t ahead_end =
        n - kAhead > 0 ? (n - kAhead) - (n - kAhead) % kStep : 0;
    const Vec seed = V::set1(r.lo);
    Lanes l{seed, seed, seed, seed, seed, seed, seed, seed};
    for (std::ptrdiff_t start = 0;;) {
      const std::ptrdiff_t end = vec_end - start > kBlock ? start + kBlock : vec_end;
      const std::ptrdiff_t mid = ahead_end < start ? start
                                 : ahead_end > end ? end
                                                   : ahead_end;
      block(l, x, start, mid, end);
      if (end == vec_end || zero_pending(r)) settle(r, l, x, start, end);
      if (end == vec_end) break;
      start = end;
    }
  }
  scan_rest(x, vec_end, n, r);
  return r;
}

}  // namespace valspan
