// Random region graphs for the differential tests, the benchmark and the
// performance report.
#ifndef TESTS_ZONEFUSE_RANDOM_GRAPH_HPP
#define TESTS_ZONEFUSE_RANDOM_GRAPH_HPP

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zonefuse_testing {

// A graph as the gateway takes it: column-major `pairs` (nadj x 2, one-based),
// `similarity` (nadj values), `sizes` (R values) and scale values.
struct Graph {
  int32_t region_count = 0;
  int32_t nadj = 0;
  std::vector<double> pairs, similarity, sizes, scales;
};

struct GraphShape {
  int32_t width = 20;  // regions on a width x height grid
  int32_t height = 20;
  int32_t neighbours = 3;        // forward neighbours per region: right, down, diagonals
  bool both_directions = false;  // list every adjacency as (a, b) and (b, a)
  bool one_similarity = true;    // both directions share one similarity
  int similarity_levels = 0;     // > 0: similarities from that many levels (ties)
  int32_t min_size = 100, max_size = 600;
  int extra_pairs = 0;  // random pairs anywhere (duplicates, self pairs)
};

// Regions on a grid, row-major, adjacent to their forward neighbours, with
// random similarities in [0, 1] and random sizes; the rows of `pairs` are
// listed region by region.
inline Graph grid_graph(const GraphShape &shape, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int32_t> size(shape.min_size, shape.max_size);
  Graph g;
  g.region_count = shape.width * shape.height;
  auto similarity = [&]() {
    if (shape.similarity_levels > 0) {
      std::uniform_int_distribution<int> level(0, shape.similarity_levels - 1);
      return static_cast<double>(level(rng)) / shape.similarity_levels;
    }
    return unit(rng);
  };
  std::vector<int32_t> a, b;
  std::vector<double> s;
  const int32_t dx[4] = {1, 0, 1, -1};
  const int32_t dy[4] = {0, 1, 1, 1};
  for (int32_t y = 0; y < shape.height; ++y) {
    for (int32_t x = 0; x < shape.width; ++x) {
      for (int32_t k = 0; k < shape.neighbours && k < 4; ++k) {
        const int32_t nx = x + dx[k], ny = y + dy[k];
        if (nx < 0 || nx >= shape.width || ny >= shape.height) continue;
        const double sim = similarity();
        a.push_back(y * shape.width + x);
        b.push_back(ny * shape.width + nx);
        s.push_back(sim);
        if (shape.both_directions) {
          a.push_back(ny * shape.width + nx);
          b.push_back(y * shape.width + x);
          s.push_back(shape.one_similarity ? sim : similarity());
        }
      }
    }
  }
  std::uniform_int_distribution<int32_t> any(0, g.region_count - 1);
  for (int k = 0; k < shape.extra_pairs; ++k) {
    a.push_back(any(rng));
    b.push_back(any(rng));
    s.push_back(similarity());
  }
  g.nadj = static_cast<int32_t>(a.size());
  g.pairs.resize(2 * a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    g.pairs[i] = a[i] + 1.0;
    g.pairs[i + a.size()] = b[i] + 1.0;
  }
  g.similarity = s;
  g.sizes.resize(static_cast<size_t>(g.region_count));
  for (double &v : g.sizes) v = size(rng);
  return g;
}

// The graphs of the benchmark and the performance report: about `regions`
// regions on a grid as square as the count allows, each adjacent to its
// right, lower and lower-right neighbours, every adjacency listed in both
// directions (one similarity for both, or one each).
inline GraphShape superpixel_grid(int32_t regions, bool one_similarity) {
  GraphShape shape;
  auto width = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(regions))));
  while (regions % width != 0) --width;
  shape.width = width;
  shape.height = regions / width;
  shape.neighbours = 3;
  shape.both_directions = true;
  shape.one_similarity = one_similarity;
  return shape;
}

// `count` scale values spread geometrically over 100 to 30000 (a single
// value: their geometric middle), so more values mean finer steps over the
// same segmentations.
inline std::vector<double> spread_scales(int count) {
  const double low = 100.0, high = 30000.0;
  if (count == 1) return {std::sqrt(low * high)};
  std::vector<double> scales;
  for (int k = 0; k < count; ++k)
    scales.push_back(low * std::pow(high / low, static_cast<double>(k) / (count - 1)));
  return scales;
}

}  // namespace zonefuse_testing

#endif  // TESTS_ZONEFUSE_RANDOM_GRAPH_HPP
