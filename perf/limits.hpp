// The physical limits the performance report measures the plug-ins against,
// each written once over the vector traits (limits_kernels.cpp) and built once
// per instruction set:
//
//   copy        a streaming read plus a streaming write of the same size (the
//               least that lutwarp's mapping must move);
//   divisions   the divider's throughput, from registers: lutwarp divides
//               once per element, as its arithmetic prescribes;
//   exact       subtract, multiply, add per step, from registers, with enough
//               independent chains to fill the pipes: the arithmetic of
//               centroidpass's in-order distance, one point-centre-coordinate
//               step at a time;
//   fused       one fused multiply-add per step, from registers: the
//               arithmetic peak of a filter that forms x'c by fused steps.
//
// The register-only loops return the number of steps they made and a value
// the caller keeps, so that nothing is optimised away.
#ifndef PERF_LIMITS_HPP
#define PERF_LIMITS_HPP

#include <cstdint>

#include "simd/isa.hpp"

namespace limits {

struct Work {
  int64_t steps;
  double sink;
};

template <simd::Isa I>
void copy(const double *in, double *out, int64_t n);
template <simd::Isa I>
Work divisions(int64_t rounds);
template <simd::Isa I>
Work exact(int64_t rounds);
template <simd::Isa I>
Work fused(int64_t rounds);

}  // namespace limits

#endif  // PERF_LIMITS_HPP
