// One k-means iteration on raw column-major data: the assignment step and the
// update step.
//
// Every (point, centre) distance is 0.0 plus the squared differences added
// over the rows in order, one multiply then one add, never fused; the nearest
// centre is chosen by the strict sequential rule (start from the largest
// finite double, take a centre only when its distance is below the best so
// far). Two assignment paths give those same bits:
//
//   - the exact path computes every distance that way, points in vector
//     lanes, so each lane runs exactly that sequence for its own point;
//   - the filter first bounds every distance from single-precision dot
//     products of centred, scaled data, keeps for each point the centres
//     whose exact distance could be the smallest (ties included), and
//     computes the exact distance of those alone, in index order. A point
//     the bound cannot serve (NaN, infinities, magnitudes out of range)
//     takes the exact path with its block. centroidpass_kernels.cpp derives
//     the bound.
//
// The per-point update (total, count, coordinate sums in point order) and
// the division are shared by both.
#ifndef CENTROIDPASS_CORE_HPP
#define CENTROIDPASS_CORE_HPP

#include "simd/isa.hpp"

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

// Which assignment a call runs: the one its shape calls for, or either one
// forced (tests, benchmarks). A forced filter still sends to the exact path
// whatever the bound cannot serve, and the whole call when the centres hold
// a NaN or an infinity or are too tiny to scale, when d > 4096 or its
// buffers would pass 256 MiB, or when its memory is refused.
enum class Path { by_shape, exact, filter };

// How many points each path assigned.
struct Taken {
  int64_t exact = 0;
  int64_t filtered = 0;
};

// Doubles of scratch memory `step` needs from its caller: small and fixed.
std::size_t scratch_doubles();

// True when the filter is expected to beat the exact path at these sizes
// (the choice of Path::by_shape).
bool filter_pays(int32_t d, int32_t n, int32_t k);

// Runs the assignment and the update step on the kernels of `isa`, which
// must run here. On entry `cxnew` (d x k) holds zeros, `ssd` the starting
// total (0.0) and `counts` (k doubles) zeros; on return `cxnew` holds the
// new centres, `ssd` the total squared distance and `counts` the number of
// points given to each centre. `scratch` holds scratch_doubles() doubles.
// When d = 0 or n = 0 there is nothing to count or sum: `counts` and
// `scratch` may then be null. The filter takes its own memory from the heap
// and releases it before returning; when that memory is refused, the exact
// path runs instead.
Taken step(simd::Isa isa, Path path, const Problem &p, double *cxnew, double *ssd,
           double *counts, double *scratch);

// --- Between step() and the kernels of each instruction set ---------------

// Block and tile sizes of the exact path, shared by every set: a block has
// up to kMaxPointVectors vectors of points; a tile of kTileDoubles doubles
// (32 KiB) holds as many rows of a block as fit; kCentreGroup centres share
// the running sums of a block when its points need more than one tile.
constexpr int kMaxPointVectors = 4;
constexpr int kMaxLanes = 8;
constexpr int kBlockDoubles = kMaxPointVectors * kMaxLanes;
constexpr int kTileDoubles = 4096;
constexpr int kCentreGroup = 64;
constexpr int kPartialDoubles = kCentreGroup * kBlockDoubles;
constexpr int kAlignDoubles = 8;  // slack to align the scratch to 64 bytes

// A filter block sends its points down the exact path when its candidates
// outnumber this many per point: checking them one by one would cost more.
constexpr int kMaxCandidatesPerPoint = 4;

// What the filter needs, prepared once per call by step(): the centres
// centred on `offset`, scaled by `scale` and rounded to float, and the
// slack of the bound; and its working buffers (sizes for `block` points,
// see filter_block_points()), every float buffer aligned to 64 bytes.
struct Filter {
  const double *offset;  // d doubles: the centres' mean
  double scale;          // a power of two
  double lambda;         // slack per unit of squared norm (scaled units)
  double omega;          // absolute slack (scaled units)
  double limit;          // scaled bound beyond which a distance could overflow
  double q_inflate;      // bounds the true squared norm of a packed point
  const float *centres;  // k times d + 1 floats: -2 z, then ||z||^2
  const float *slack;    // k floats: 2 lambda ||z||^2, rounded up
  float *tile;           // (d + 1) x block floats: packed points
  float *scores;         // k x block floats
  int32_t *listed;       // k centres with candidates in a block
  uint64_t *lanes;       // their lanes
  int32_t *pair_lane;    // kMaxCandidatesPerPoint x block candidate pairs
  int32_t *pair_centre;
  double *pair_distance;
};

// Points per filter block on `I` (at most 64).
template <simd::Isa I>
int filter_block_points();

// The whole assignment and per-point update on the exact path.
template <simd::Isa I>
void run_exact(const Problem &p, double *cxnew, double *ssd, double *counts, double *scratch);

// The same through the filter; `taken` counts the points of each path.
template <simd::Isa I>
void run_filter(const Problem &p, const Filter &f, double *cxnew, double *ssd, double *counts,
                double *scratch, Taken &taken);

}  // namespace centroidpass

#endif  // CENTROIDPASS_CORE_HPP
