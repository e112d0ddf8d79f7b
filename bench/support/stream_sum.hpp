// The plain streaming read: the sum of an array with four vector
// accumulators and nothing else per element. It is the speed bound a
// one-pass function over the same array can approach; the valspan benchmark
// and the performance report both measure against it. Written once against
// the vector traits (stream_sum_kernels.cpp) and built once per instruction
// set.
#ifndef BENCH_STREAM_SUM_HPP
#define BENCH_STREAM_SUM_HPP

#include <cstdint>

#include "simd/isa.hpp"

namespace stream_sum {

// The sum of x[0, n) with the kernel of one instruction set, which must run
// on this machine.
template <simd::Isa I>
double sum(const double *x, int64_t n);

// The same with the widest kernel this machine runs.
double sum(const double *x, int64_t n);

}  // namespace stream_sum

#endif  // BENCH_STREAM_SUM_HPP
