// The literal lutwarp loop, element by element, as the reference the plug-in
// and its kernels are compared against (and the "literal" side of the
// benchmark).
//
// Where the plain loop has no defined behaviour, it follows the plug-in's
// rules: a NaN position maps to itself with no warning, and the conversion of
// a position to an integer saturates at the 32-bit limits.
#ifndef TESTS_LUTWARP_LITERAL_HPP
#define TESTS_LUTWARP_LITERAL_HPP

#include <cstdint>

namespace lutwarp_literal {

// `print` receives each warning line as text, line feed included.
template <typename Print>
void apply_lut(const double *image, double *result, int32_t count, const double *lut,
               int32_t n, double origin, double increment, int32_t warnings, Print &&print) {
  if (!(increment > 0.0)) {
    for (int32_t k = 0; k < count; ++k) result[k] = lut[0];
    return;
  }
  int32_t left_flag = warnings;
  int32_t right_flag = warnings;
  for (int32_t k = 0; k < count; ++k) {
    const double p = (image[k] - origin) / increment;
    if (p != p) {
      result[k] = p;
      continue;
    }
    int32_t i;
    if (p >= 2147483648.0)
      i = INT32_MAX;
    else if (p <= -2147483649.0)
      i = INT32_MIN;
    else
      i = static_cast<int32_t>(p);
    if (i < 0) {
      i = 0;
      if (left_flag != 0) {
        print("Warning: Extrapolating to left of lookup table...\n");
        left_flag = 0;
      }
    } else if (i > n - 2) {
      i = n - 2;
      if (right_flag != 0) {
        print("Warning: Extrapolating to right of lookup table...\n");
        right_flag = 0;
      }
    }
    result[k] = (lut[i + 1] - lut[i]) * (p - i) + lut[i];
  }
}

}  // namespace lutwarp_literal

#endif  // TESTS_LUTWARP_LITERAL_HPP
