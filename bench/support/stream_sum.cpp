// The call of the widest streaming-read kernel this machine runs.
#include "stream_sum.hpp"

namespace stream_sum {

double sum(const double *x, int64_t n) {
  return simd::dispatch(simd::best(), [&](auto isa) { return sum<isa.value>(x, n); });
}

}  // namespace stream_sum
