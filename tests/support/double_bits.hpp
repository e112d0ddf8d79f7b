// The bits of a double, for comparisons where the sign of a zero or a NaN
// matters.
#ifndef TESTS_DOUBLE_BITS_HPP
#define TESTS_DOUBLE_BITS_HPP

#include <cstdint>
#include <cstring>

namespace testing_support {

inline uint64_t bits(double x) {
  uint64_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

}  // namespace testing_support

#endif  // TESTS_DOUBLE_BITS_HPP
