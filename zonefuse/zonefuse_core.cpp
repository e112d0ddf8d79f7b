// One zonefuse call's work: edges, one sort, and a merge, a sweep and the
// labels per scale value.
#include "zonefuse_core.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

int32_t make_edges(const double *pairs, int32_t nadj, const double *similarity,
                   edge *edges) {
  const double *second = pairs + nadj;
  int32_t kept = 0;
  for (int32_t i = 0; i < nadj; ++i) {
    const edge e{static_cast<float>(1.0 - similarity[i]),
                 static_cast<int32_t>(pairs[i] - 1.0),
                 static_cast<int32_t>(second[i] - 1.0)};
    if (e.region_a == e.region_b) continue;
    if (kept > 0 && same_edge(edges[kept - 1], e)) continue;
    edges[kept++] = e;
  }
  return kept;
}

void fuse_regions(const fusion_input &in, double *labels) {
  const int32_t region_count = in.region_count;
  const int32_t scale_count = in.scale_count;
  if (scale_count == 0 || region_count == 0) return;
  const auto rows = static_cast<size_t>(region_count);

  std::unique_ptr<int32_t[]> sizes(new int32_t[rows]);
  for (int32_t i = 0; i < region_count; ++i) sizes[i] = static_cast<int32_t>(in.sizes[i]);

  std::unique_ptr<edge[]> made(new edge[static_cast<size_t>(in.nadj)]);
  int32_t edge_count = make_edges(in.pairs, in.nadj, in.similarity, made.get());
  // Sorted once: a stable sort of a sorted array changes nothing, so every
  // scale value sees this same order. The sort leaves its result in either
  // array, and the other goes.
  std::unique_ptr<edge[]> scratch(new edge[static_cast<size_t>(edge_count)]);
  edge *const edges = sort_edges(made.get(), scratch.get(), edge_count);
  if (edges == made.get()) {
    scratch.reset();
  } else {
    made.reset();
  }
  // Repeats that only the sort brings together; worth a pass when the
  // edges are gone through more than once.
  if (scale_count > 1) edge_count = drop_idle_edges(edges, edge_count);
  region_merger merger(region_count, sizes.get(), edges, edge_count);

  // Ascending scale values, so that each pass can take up the forest the
  // one before saved; equal values give equal columns.
  std::unique_ptr<float[]> scales(new float[static_cast<size_t>(scale_count)]);
  std::unique_ptr<int32_t[]> order(new int32_t[static_cast<size_t>(scale_count)]);
  for (int32_t k = 0; k < scale_count; ++k) {
    scales[k] = static_cast<float>(in.scales[k]);
    order[k] = k;
  }
  std::sort(order.get(), order.get() + scale_count, [&scales](int32_t x, int32_t y) {
    const float sx = scales[x], sy = scales[y];
    if (sx < sy) return true;
    if (sy < sx) return false;
    if (std::isnan(sx) != std::isnan(sy)) return std::isnan(sy);  // NaN last
    return x < y;
  });
  const double *previous = nullptr;
  float previous_scale = 0.0f;
  for (int32_t j = 0; j < scale_count; ++j) {
    const int32_t k = order[j];
    double *column = labels + static_cast<size_t>(k) * rows;
    if (previous != nullptr && scales[k] == previous_scale) {
      std::memcpy(column, previous, rows * sizeof(double));
      continue;
    }
    const bool later_pass = j + 1 < scale_count && scales[order[scale_count - 1]] != scales[k];
    merger.merge(scales[k], true, later_pass);
    merger.join_small_sets(min_region_size);
    merger.write_labels(column);
    previous = column;
    previous_scale = scales[k];
  }
}
