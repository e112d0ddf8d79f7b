// The lutwarp mapping over the vector traits of the unit being compiled:
// built once per instruction set by mex_kernel_library (see lutwarp_core.hpp
// for the arithmetic and what the kernel reports).
//
// Everything but the kernel's own specialisation stays in an anonymous
// namespace, so no unit shares a function with another built for a wider set.
#include <cstdint>

#include "lutwarp_core.hpp"
#include "simd/vec.hpp"

namespace lutwarp {
namespace {

using V = simd::native;
using Vec = V::vec;

// Elements per round (two cache lines): the image is prefetched once a round,
// this many elements ahead, and the sides are looked at once a round.
constexpr int32_t kRound = 16;
constexpr int32_t kPrefetchAhead = 512;
static_assert(kRound % V::W == 0, "a round is whole vectors");

struct Consts {
  Vec origin, increment, zero, last_index, minus_one, last_position;
};

// Maps in[0, W) into out[0, W); sets the bits of the left lanes in `left` and
// of the right lanes in `right`.
inline __attribute__((always_inline)) void step(const double *in, double *out,
                                                const double *lut, const Consts &c,
                                                unsigned &left, unsigned &right) {
  const Vec p = V::div(V::sub(V::loadu(in), c.origin), c.increment);
  // max() keeps 0 for a NaN position and for any below 0, min() stops at
  // n - 2: the clamped index, converted only once it is in range.
  const V::ivec index = V::trunc_i32(V::min(V::max(p, c.zero), c.last_index));
  Vec low, high;
  V::gather_pairs(lut, index, low, high);
  const Vec line = V::add(V::mul(V::sub(high, low), V::sub(p, V::to_double(index))), low);
  V::storeu(out, V::select(V::unord(p, p), p, line));  // NaN maps to itself
  left = V::bits(V::le(p, c.minus_one));
  right = V::bits(V::ge(p, c.last_position));
}

// Records the first left and right elements among [k, k + 32) from lane bits.
inline void note(Firsts &f, int32_t count, int32_t k, unsigned left, unsigned right) {
  if (left != 0 && f.left == count)
    f.left = k + static_cast<int32_t>(__builtin_ctz(left));
  if (right != 0 && f.right == count)
    f.right = k + static_cast<int32_t>(__builtin_ctz(right));
}

}  // namespace

template <>
Firsts map<V::isa>(const double *image, double *result, int32_t count, const Table &t,
                   bool watch) {
  Firsts f{count, count};
  const Consts c{V::set1(t.origin), V::set1(t.increment),
                 V::zero(),         V::set1(static_cast<double>(t.n - 2)),
                 V::set1(-1.0),     V::set1(static_cast<double>(t.n - 1))};
  const double *lut = t.lut;
  bool pending = watch;  // a first element still to be found
  int32_t k = 0;
  for (; count - k >= kRound; k += kRound) {
    if (count - k > kPrefetchAhead + 8) {
      V::prefetch(image + k + kPrefetchAhead);
      V::prefetch(image + k + kPrefetchAhead + 8);
    }
    unsigned left = 0, right = 0;
#pragma GCC unroll 16
    for (int32_t s = 0; s < kRound; s += V::W) {
      unsigned l, r;
      step(image + k + s, result + k + s, lut, c, l, r);
      left |= l << s;
      right |= r << s;
    }
    if (pending && (left | right) != 0) {
      note(f, count, k, left, right);
      pending = f.left == count || f.right == count;
    }
  }
  for (; count - k >= V::W; k += V::W) {
    unsigned left, right;
    step(image + k, result + k, lut, c, left, right);
    if (pending) note(f, count, k, left, right);
  }
  if (k < count) {
    // The last few elements, fewer than a vector: mapped in a copy padded with
    // the origin, whose position (0 or NaN) is neither left nor right.
    const int32_t rest = count - k;
    double in[V::W], out[V::W];
    for (int32_t q = 0; q < V::W; ++q) in[q] = q < rest ? image[k + q] : t.origin;
    unsigned left, right;
    step(in, out, lut, c, left, right);
    for (int32_t q = 0; q < rest; ++q) result[k + q] = out[q];
    const unsigned mine = (1u << rest) - 1u;
    if (pending) note(f, count, k, left & mine, right & mine);
  }
  return f;
}

}  // namespace lutwarp
