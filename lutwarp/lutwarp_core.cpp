// apply_lut, and the call of the widest mapping kernel this machine runs.
#include "lutwarp_core.hpp"

namespace lutwarp {

Firsts map(const double *image, double *result, int32_t count, const Table &t,
           bool watch) {
  return simd::dispatch(simd::best(), [&](auto isa) {
    return map<isa.value>(image, result, count, t, watch);
  });
}

Warnings apply_lut(const double *image, double *result, int32_t count, const double *lut,
                   int32_t n, double origin, double increment, int32_t warnings) {
  Warnings out{0, {Side::left, Side::left}};
  if (!(increment > 0.0)) {  // zero, negative or NaN: nothing to divide by
    for (int32_t k = 0; k < count; ++k) result[k] = lut[0];
    return out;
  }
  // The left and right flags both start as the switch; each warning clears
  // its own, so it is printed once.
  const Firsts first =
      map(image, result, count, Table{lut, n, origin, increment}, warnings != 0);
  const bool left = warnings != 0 && first.left < count;
  const bool right = warnings != 0 && first.right < count;
  if (left && (!right || first.left < first.right)) {
    out.side[out.count++] = Side::left;
    if (right) out.side[out.count++] = Side::right;
  } else {
    if (right) out.side[out.count++] = Side::right;
    if (left) out.side[out.count++] = Side::left;
  }
  return out;
}

}  // namespace lutwarp
