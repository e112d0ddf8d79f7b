// The streaming read over the vector traits of the unit being compiled:
// four accumulators, one add per loaded vector.
#include <cstdint>

#include "simd/vec.hpp"
#include "stream_sum.hpp"

namespace stream_sum {

template <>
double sum<simd::native::isa>(const double *x, int64_t n) {
  using V = simd::native;
  constexpr int64_t kStep = 4 * V::W;
  V::vec a0 = V::zero(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + kStep <= n; k += kStep) {
    a0 = V::add(a0, V::loadu(x + k));
    a1 = V::add(a1, V::loadu(x + k + V::W));
    a2 = V::add(a2, V::loadu(x + k + 2 * V::W));
    a3 = V::add(a3, V::loadu(x + k + 3 * V::W));
  }
  double lanes[V::W];
  V::storeu(lanes, V::add(V::add(a0, a1), V::add(a2, a3)));
  double total = 0.0;
  for (double lane : lanes) total += lane;
  for (; k < n; ++k) total += x[k];
  return total;
}

}  // namespace stream_sum
