// The one-pass minimum and maximum behind valspan.
//
// The rule, in storage order: both values start as element 0; every later
// element x replaces the minimum when x < minimum, otherwise the maximum when
// x > maximum. Comparisons with NaN are false, so a NaN after element 0 is
// skipped and a NaN at element 0 is both results. A tie changes nothing, so
// among equal values the first one met stays; equal doubles have equal bits
// except +0 and -0, so this shows only when a result is zero.
//
// The kernel (valspan_kernels.cpp) is written once against the vector traits
// and built once per instruction set. It keeps a running minimum and maximum
// per lane with the traits' min and max, which are exactly "x < m ? x : m"
// and "x > m ? x : m" (a NaN in x or a tie leaves m), so each lane follows
// the rule over its own elements. Across lanes only a zero result depends on
// which of the equal values came first. The data goes through in blocks:
// while the minimum is still above zero (or the maximum below it), the lanes
// are reduced after each block; in the block where the minimum first falls to
// zero (or the maximum first rises to zero) that block's first zero is looked
// up, since it is the first zero of the whole input. That happens at most
// once for each result, so the data is still read once, plus at most two
// blocks that are in cache. The kernel also prefetches ahead of its loads.
#ifndef VALSPAN_CORE_HPP
#define VALSPAN_CORE_HPP

#include <cstdint>

#include "simd/isa.hpp"

namespace valspan {

struct Range {
  double lo;  // the minimum
  double hi;  // the maximum
};

// The kernel of one instruction set, which must run on this machine. Takes
// the data and its element count (at least 1); reads nothing outside
// x[0, count).
template <simd::Isa I>
Range scan(const double *x, int32_t count);

// Minimum and maximum of x[0, count), count at least 1, with the widest
// kernel this machine runs.
Range scan(const double *x, int32_t count);

}  // namespace valspan

#endif  // VALSPAN_CORE_HPP
