// Every operation of the vector traits, run over one fixed set of lanes, so
// that each instruction set's results can be compared with the scalar rule.
#ifndef TESTS_SIMD_TRAITS_PROBE_HPP
#define TESTS_SIMD_TRAITS_PROBE_HPP

#include "simd/isa.hpp"

#include <cstdint>

namespace traits_probe {

// Operand pairs, taken W at a time; enough to fill two AVX-512 vectors.
constexpr int kLanes = 16;

struct Results {
  double add[kLanes], sub[kLanes], mul[kLanes], div[kLanes], abs[kLanes];
  double min[kLanes], max[kLanes], select_lt[kLanes];
  unsigned lt[kLanes], le[kLanes], gt[kLanes], ge[kLanes], eq[kLanes], unord[kLanes];
  unsigned not_lt[kLanes], lt_and_le[kLanes], lt_or_eq[kLanes];
  int32_t trunc[kLanes];
  double trunc_back[kLanes];
  double gather[kLanes];
  double pair_lo[kLanes], pair_hi[kLanes];
  double strided[kLanes];
  double loaded[kLanes];  // load and store on aligned memory
  // The single-precision operations, on the same lanes rounded to float.
  float fadd[kLanes], ffmadd[kLanes], fmin[kLanes], floaded[kLanes];
  unsigned fle[kLanes];
};

// Runs the probe with the traits of `isa` (which must run here).
template <simd::Isa I>
void run(const double *a, const double *b, const double *table, Results &r);

}  // namespace traits_probe

#endif  // TESTS_SIMD_TRAITS_PROBE_HPP
