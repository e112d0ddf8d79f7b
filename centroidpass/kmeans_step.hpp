// One k-means iteration on raw column-major data: the assignment step and the
// update step, with SIMD kernels for SSE2, AVX2 and AVX-512.
//
// Every (point, centre) distance is 0.0 plus the squared differences added
// over the rows in order, one multiply then one add, never fused; the nearest
// centre is chosen by the strict sequential rule (start from the largest
// finite double, take a centre only when its distance is below the best so
// far). The kernels put points in vector lanes, so each lane runs exactly
// that sequence for its own point, and the results are the same bits on every
// path.
#ifndef CENTROIDPASS_KMEANS_STEP_HPP
#define CENTROIDPASS_KMEANS_STEP_HPP

#include "simd_level.h"

#include <cstddef>
#include <cstdint>

namespace centroidpass {

// The sizes and the inputs of one call. Callers guarantee d * n and d * k
// below 2^31 and k >= 1 whenever n >= 1.
struct Problem {
  const double *X;   // d x n data, point i in column i
  const double *CX;  // d x k centres, centre j in column j
  int32_t d;
  int32_t n;
  int32_t k;
};

// Doubles of scratch memory `step` needs, for any level. Small and fixed:
// one transposed tile of points and the partial distances of one block.
std::size_t scratch_doubles();

// Runs the assignment and the update step. On entry `cxnew` (d x k) holds
// zeros, `ssd` the starting total (0.0) and `counts` (k doubles) zeros; on
// return `cxnew` holds the new centres, `ssd` the total squared distance and
// `counts` the number of points given to each centre. `scratch` holds
// scratch_doubles() doubles. `level` must be available on this CPU.
void step(simd::Level level, const Problem &p, double *cxnew, double *ssd, double *counts,
          double *scratch);

}  // namespace centroidpass

#endif  // CENTROIDPASS_KMEANS_STEP_HPP
