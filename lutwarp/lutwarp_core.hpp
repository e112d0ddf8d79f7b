// The element mapping of lutwarp and the routine the gateway calls.
//
// apply_lut maps every element of the image, in storage order:
//
//   increment not above zero (zero, negative or NaN): every result is lut[0];
//   otherwise
//     p = (x - origin) / increment
//     i = p truncated toward zero, then clamped to 0 .. n - 2
//     result = (lut[i + 1] - lut[i]) * (p - i) + lut[i]
//
// in double precision, each operation on its own (a true division, separate
// multiply and add, never a fused one). A position of -1 or less is "left"
// (index 0), one of n - 1 or more is "right" (index n - 2); the first of each
// prints its warning once, while the warnings switch is nonzero.
//
// Positions whose integer part lies outside 32 bits behave as if the
// truncation saturated, which never changes the clamped index; the kernel
// clamps in double before it converts, so no NaN or out-of-range value is
// ever converted to an integer. A NaN position maps to itself (NaN in gives
// NaN out) and is neither left nor right.
//
// The mapping kernel (lutwarp_kernels.cpp) is written once against the vector
// traits and built once per instruction set: the same operations in the same
// order on each lane, so only the grouping of elements differs. It maps
// rounds of 16 elements (two cache lines), prefetches the image ahead, and
// reports the index of the first left and of the first right element, so the
// warnings come out in the order the elements meet them. It keeps no state,
// allocates nothing and reads only table entries 0 .. n - 1.
#ifndef LUTWARP_CORE_HPP
#define LUTWARP_CORE_HPP

#include <cstdint>

#include "simd/isa.hpp"

namespace lutwarp {

// Loop-invariant values of one mapping.
struct Table {
  const double *lut;  // n >= 2 entries
  int32_t n;
  double origin;
  double increment;  // > 0
};

// Index of the first element mapped from the left and from the right of the
// table; the element count when there is none (or when not asked for).
struct Firsts {
  int32_t left;
  int32_t right;
};

// The mapping kernel of one instruction set, which must run on this machine:
// maps image[0, count) into result[0, count) for an increment above zero and
// a table of at least two entries. `watch` asks for the first elements.
template <simd::Isa I>
Firsts map(const double *image, double *result, int32_t count, const Table &t,
           bool watch);

// The same with the widest kernel this machine runs.
Firsts map(const double *image, double *result, int32_t count, const Table &t,
           bool watch);

enum class Side { left, right };

// The warning lines of one call, in the order to print them.
struct Warnings {
  int32_t count;
  Side side[2];
};

// Maps `count` image elements into `result` with a table of n entries and
// returns the warnings to print. Needs one table entry when the increment is
// not above zero and two otherwise (when count is above zero).
Warnings apply_lut(const double *image, double *result, int32_t count, const double *lut,
                   int32_t n, double origin, double increment, int32_t warnings);

}  // namespace lutwarp

#endif  // LUTWARP_CORE_HPP
