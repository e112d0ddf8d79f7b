// The call of the widest valspan kernel this machine runs.
#include "valspan_core.hpp"

namespace valspan {

Range scan(const double *x, int32_t count) {
  return simd::dispatch(simd::best(),
                        [&](auto isa) { return scan<isa.value>(x, count); });
}

}  // namespace valspan
