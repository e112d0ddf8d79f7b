// The work of one zonefuse call once its inputs are checked: the edges made
// from the pairs and similarities, sorted once, and for every scale value the
// threshold merging, the small-region sweep and the labels. No host calls:
// the gateway checks the inputs and owns the output; tests, benchmarks and
// fuzz targets call the same code.
#ifndef ZONEFUSE_ZONEFUSE_CORE_H
#define ZONEFUSE_ZONEFUSE_CORE_H

#include <cstdint>

#include "segment_graph.h"

// A set whose size is below this is small: the sweep joins it to a neighbour.
constexpr int64_t min_region_size = 300;

// The inputs of one call, as the host holds them (column-major doubles).
struct fusion_input {
  const double *pairs;       // nadj x 2: one-based region numbers, whole, 1 .. region_count
  int32_t nadj;              // number of pairs
  const double *similarity;  // at least nadj values, none NaN
  int32_t region_count;      // R
  const double *sizes;       // at least R values, each truncating to a 32-bit int
  const double *scales;      // scale_count values, any
  int32_t scale_count;
};

// Makes an edge of each pair (zero-based regions, weight 1 - similarity in
// single precision), leaving out those that can change nothing: a pair that
// names one region twice, and a pair equal (same_edge) to the last one kept
// before it, such as a pair listed in both directions with one similarity.
// A stable sort puts each left-out edge where drop_idle_edges would drop it,
// so the sorted edges merge as all of them would. Writes at most nadj edges
// to `edges` and returns their count.
int32_t make_edges(const double *pairs, int32_t nadj, const double *similarity,
                   edge *edges);

// Writes the labels, region_count x scale_count column-major, to `labels`:
// column k holds the root of every region's set after merging at scale value
// k and the sweep. Equal scale values give equal columns. A failed allocation
// leaves as std::bad_alloc with everything allocated here released.
void fuse_regions(const fusion_input &in, double *labels);

#endif  // ZONEFUSE_ZONEFUSE_CORE_H
