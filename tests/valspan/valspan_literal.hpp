// The value-range scan written literally, one element at a time: the
// reference the kernels are compared with, bit for bit, and the "literal"
// side of the benchmark.
#ifndef VALSPAN_LITERAL_HPP
#define VALSPAN_LITERAL_HPP

#include <cstdint>

namespace valspan_literal {

struct Range {
  double lo;
  double hi;
};

// count is at least 1.
__attribute__((noinline)) inline Range scan(const double *data, int32_t count) {
  double minimum = data[0];
  double maximum = data[0];
  if (count <= 1) return {minimum, maximum};
  for (int32_t k = 1; k < count; ++k) {
    const double x = data[k];
    if (x < minimum) {
      minimum = x;
    } else if (x > maximum) {
      maximum = x;
    }
  }
  return {minimum, maximum};
}

}  // namespace valspan_literal

#endif  // VALSPAN_LITERAL_HPP
