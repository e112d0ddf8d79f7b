// The merging core on its own, without the host: forest rules, the edge
// order, the edges made from the inputs, the threshold merging and the
// sweep, against the literal reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "literal_zonefuse.hpp"
#include "random_graph.hpp"
#include "segment_graph.h"
#include "zonefuse_core.h"

namespace {

namespace lit = literal_zonefuse;
using zonefuse_testing::Graph;
using zonefuse_testing::GraphShape;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

uint32_t float_bits(float x) {
  uint32_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// --- universe ---------------------------------------------------------------

TEST(Universe, StartsWithSingletons) {
  universe plain(3);
  EXPECT_EQ(plain.set_count, 3);
  const int32_t sizes[3] = {5, 0, 7};
  universe sized(3, sizes);
  EXPECT_EQ(sized.set_count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plain.nodes[i].rank, 0);
    EXPECT_EQ(plain.nodes[i].parent, i);
    EXPECT_EQ(plain.nodes[i].size, 1);
    EXPECT_EQ(sized.nodes[i].rank, 0);
    EXPECT_EQ(sized.nodes[i].parent, i);
    EXPECT_EQ(sized.size(i), sizes[i]);
  }
  universe empty(0);
  EXPECT_EQ(empty.set_count, 0);
}

TEST(Universe, JoinOfEqualRanksMakesTheSecondTheRoot) {
  const int32_t sizes[2] = {5, 7};
  universe u(2, sizes);
  u.join(0, 1);
  EXPECT_EQ(u.nodes[0].parent, 1);
  EXPECT_EQ(u.nodes[1].parent, 1);
  EXPECT_EQ(u.nodes[1].rank, 1);
  EXPECT_EQ(u.nodes[0].rank, 0);
  EXPECT_EQ(u.size(1), 12);
  EXPECT_EQ(u.size(0), 5);  // kept from when it was attached
  EXPECT_EQ(u.set_count, 1);
}

TEST(Universe, JoinKeepsTheRootOfHigherRank) {
  const int32_t sizes[4] = {1, 2, 4, 8};
  universe u(4, sizes);
  u.join(0, 1);  // 1: rank 1, size 3
  // Higher rank first: the second goes under the first, ranks stay.
  u.join(1, 2);
  EXPECT_EQ(u.nodes[2].parent, 1);
  EXPECT_EQ(u.nodes[1].rank, 1);
  EXPECT_EQ(u.size(1), 7);
  // Higher rank second: the first goes under the second, ranks stay.
  u.join(3, 1);
  EXPECT_EQ(u.nodes[3].parent, 1);
  EXPECT_EQ(u.nodes[1].rank, 1);
  EXPECT_EQ(u.size(1), 15);
  EXPECT_EQ(u.set_count, 1);
}

TEST(Universe, SetSizesPassThe32BitRange) {
  const int32_t sizes[3] = {INT32_MAX, INT32_MAX, -5};
  universe u(3, sizes);
  u.join(0, 1);
  EXPECT_EQ(u.size(1), int64_t{2} * INT32_MAX);
  u.join(2, 1);
  EXPECT_EQ(u.size(1), int64_t{2} * INT32_MAX - 5);
}

TEST(Universe, FindRepointsOnlyTheStartNode) {
  universe u(8);
  u.join(0, 1);
  u.join(2, 3);
  u.join(4, 5);
  u.join(6, 7);
  u.join(1, 3);  // 3: rank 2
  u.join(5, 7);  // 7: rank 2
  u.join(3, 7);  // 7: rank 3; now 0 -> 1 -> 3 -> 7
  ASSERT_EQ(u.nodes[0].parent, 1);
  ASSERT_EQ(u.nodes[1].parent, 3);
  ASSERT_EQ(u.nodes[3].parent, 7);
  EXPECT_EQ(u.find(0), 7);
  EXPECT_EQ(u.nodes[0].parent, 7);
  EXPECT_EQ(u.nodes[1].parent, 3);
  EXPECT_EQ(u.nodes[3].parent, 7);
  EXPECT_EQ(u.find(7), 7);
  EXPECT_EQ(u.nodes[7].parent, 7);
  EXPECT_EQ(u.set_count, 1);
  EXPECT_EQ(u.size(7), 8);
}

// --- edge order -------------------------------------------------------------

TEST(EdgeOrder, LessThanComparesWeightsOnly) {
  EXPECT_TRUE((edge{0.25f, 9, 9} < edge{0.5f, 0, 0}));
  EXPECT_FALSE((edge{0.5f, 0, 0} < edge{0.25f, 9, 9}));
  EXPECT_FALSE((edge{0.5f, 0, 1} < edge{0.5f, 2, 3}));
  EXPECT_FALSE((edge{0.0f, 0, 1} < edge{-0.0f, 2, 3}));
  EXPECT_FALSE((edge{-0.0f, 0, 1} < edge{0.0f, 2, 3}));
  EXPECT_FALSE((edge{kNaN, 0, 1} < edge{1.0f, 2, 3}));
  EXPECT_FALSE((edge{1.0f, 0, 1} < edge{kNaN, 2, 3}));
  EXPECT_TRUE((edge{-kInf, 0, 1} < edge{kInf, 2, 3}));
}

// Weights drawn from a few values (many ties), signed zeros and infinities;
// the endpoints number the edges so that order among ties shows.
std::vector<edge> tie_heavy_edges(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const float values[] = {0.0f, -0.0f, 0.5f, -0.25f, 1.0f, 3.0e-39f, kInf, -kInf, 0.75f};
  std::uniform_int_distribution<size_t> pick(0, sizeof values / sizeof values[0] - 1);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  std::vector<edge> edges(count);
  for (size_t i = 0; i < count; ++i) {
    const float w = (rng() % 3 == 0) ? any(rng) : values[pick(rng)];
    edges[i] = edge{w, static_cast<int32_t>(i), static_cast<int32_t>(count - i)};
  }
  return edges;
}

::testing::AssertionResult same_edges(const std::vector<edge> &actual,
                                      const std::vector<edge> &expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < actual.size(); ++i) {
    if (float_bits(actual[i].weight) != float_bits(expected[i].weight) ||
        actual[i].region_a != expected[i].region_a ||
        actual[i].region_b != expected[i].region_b)
      return ::testing::AssertionFailure()
             << "edge " << i << " is (" << actual[i].weight << ", " << actual[i].region_a
             << ", " << actual[i].region_b << "), expected (" << expected[i].weight
             << ", " << expected[i].region_a << ", " << expected[i].region_b << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(EdgeOrder, SortIsTheStableComparisonSort) {
  // Both sides of the short-array limit, and arrays for the radix passes
  // with 11-bit and with 16-bit digits, and for the buckets by the high 16
  // bits (a few of them large, from the repeated weights, the rest short).
  for (size_t count : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 50u, 1000u, 70000u, 140000u, 1100000u}) {
    for (uint32_t seed = 1; seed <= 3; ++seed) {
      std::vector<edge> ours =
          tie_heavy_edges(count, seed * 7919u + static_cast<uint32_t>(count));
      std::vector<edge> expected = ours;
      std::stable_sort(expected.begin(), expected.end());
      sort_edges(ours.data(), static_cast<int32_t>(ours.size()));
      EXPECT_TRUE(same_edges(ours, expected)) << count << " edges, seed " << seed;
      EXPECT_TRUE(edges_sorted(ours.data(), static_cast<int32_t>(ours.size())));
    }
  }
}

TEST(EdgeOrder, SignedZerosAndEqualWeightsKeepTheirOrder) {
  for (size_t count : {6u, 600u}) {
    std::vector<edge> edges(count);
    for (size_t i = 0; i < count; ++i)
      edges[i] = edge{(i % 3 == 0) ? 0.0f : (i % 3 == 1 ? -0.0f : 0.5f),
                      static_cast<int32_t>(i), 0};
    std::vector<edge> expected;
    for (size_t i = 0; i < count; ++i)
      if (i % 3 != 2) expected.push_back(edges[i]);
    for (size_t i = 0; i < count; ++i)
      if (i % 3 == 2) expected.push_back(edges[i]);
    sort_edges(edges.data(), static_cast<int32_t>(count));
    EXPECT_TRUE(same_edges(edges, expected)) << count;
  }
}

TEST(EdgeOrder, SortedAndUniformArraysAreLeftAlone) {
  std::vector<edge> uniform(5000, edge{0.25f, 0, 0});
  for (size_t i = 0; i < uniform.size(); ++i)
    uniform[i].region_a = static_cast<int32_t>(i);
  const std::vector<edge> before = uniform;
  EXPECT_TRUE(edges_sorted(uniform.data(), 5000));
  sort_edges(uniform.data(), 5000);
  EXPECT_TRUE(same_edges(uniform, before));
  uniform[4999].weight = 0.125f;
  EXPECT_FALSE(edges_sorted(uniform.data(), 5000));
}

TEST(EdgeOrder, NaNWeightsGoToTheEnds) {
  for (size_t count : {20u, 3000u}) {
    std::vector<edge> edges = tie_heavy_edges(count, 99);
    const float negative_nan = -kNaN;
    for (size_t i = 0; i < count; i += 7)
      edges[i].weight = (i % 2 == 0) ? kNaN : negative_nan;
    std::vector<edge> numbers;
    size_t negative = 0, positive = 0;
    for (const edge &e : edges) {
      if (!std::isnan(e.weight)) {
        numbers.push_back(e);
      } else if (std::signbit(e.weight)) {
        ++negative;
      } else {
        ++positive;
      }
    }
    std::stable_sort(numbers.begin(), numbers.end());
    sort_edges(edges.data(), static_cast<int32_t>(count));
    for (size_t i = 0; i < negative; ++i)
      EXPECT_TRUE(std::isnan(edges[i].weight) && std::signbit(edges[i].weight)) << i;
    for (size_t i = count - positive; i < count; ++i)
      EXPECT_TRUE(std::isnan(edges[i].weight) && !std::signbit(edges[i].weight)) << i;
    const std::vector<edge> middle(edges.begin() + static_cast<std::ptrdiff_t>(negative),
                                   edges.end() - static_cast<std::ptrdiff_t>(positive));
    EXPECT_TRUE(same_edges(middle, numbers)) << count;
    EXPECT_TRUE(edges_sorted(edges.data(), static_cast<int32_t>(count)));
  }
}

// --- threshold merging ------------------------------------------------------

std::unique_ptr<universe> merge(int32_t regions, std::vector<edge> edges, float scale,
                                std::vector<int32_t> sizes) {
  return std::unique_ptr<universe>(segment_graph(
      regions, static_cast<int32_t>(edges.size()), edges.data(), scale, sizes.data()));
}

std::vector<int32_t> roots_of(universe &u, int32_t regions) {
  std::vector<int32_t> out(static_cast<size_t>(regions));
  for (int32_t i = 0; i < regions; ++i) out[static_cast<size_t>(i)] = u.find(i);
  return out;
}

TEST(SegmentGraph, WorkedExampleScaleOneMergesAll) {
  std::vector<edge> edges = {{0.9f, 1, 2}, {0.5f, 0, 1}};  // sorted by the call
  auto u = merge(3, edges, 1.0f, {1, 1, 1});
  EXPECT_EQ(roots_of(*u, 3), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(u->set_count, 1);
  EXPECT_EQ(u->size(1), 3);
  EXPECT_EQ(u->nodes[1].rank, 1);
  EXPECT_EQ(u->nodes[0].parent, 1);
  EXPECT_EQ(u->nodes[2].parent, 1);
}

TEST(SegmentGraph, WorkedExampleScaleHalfStopsAtTheSecondEdge) {
  auto u = merge(3, {{0.5f, 0, 1}, {0.9f, 1, 2}}, 0.5f, {1, 1, 1});
  EXPECT_EQ(roots_of(*u, 3), (std::vector<int32_t>{1, 1, 2}));
  EXPECT_EQ(u->set_count, 2);
  EXPECT_EQ(u->size(1), 2);
}

TEST(SegmentGraph, LeavesTheCallersEdgesSorted) {
  std::vector<edge> edges = {{0.9f, 1, 2}, {0.5f, 0, 1}, {0.5f, 2, 0}};
  const int32_t sizes[3] = {1, 1, 1};
  std::unique_ptr<universe> u(segment_graph(3, 3, edges.data(), 1.0f, sizes));
  EXPECT_TRUE(same_edges(edges, {{0.5f, 0, 1}, {0.5f, 2, 0}, {0.9f, 1, 2}}));
}

TEST(SegmentGraph, NoEdgesLeavesSingletons) {
  auto u = merge(4, {}, 10.0f, {1, 2, 3, 4});
  EXPECT_EQ(u->set_count, 4);
  EXPECT_EQ(roots_of(*u, 4), (std::vector<int32_t>{0, 1, 2, 3}));
  auto none = merge(0, {}, 1.0f, {});
  EXPECT_EQ(none->set_count, 0);
}

TEST(SegmentGraph, EdgesInsideOneSetAreSkipped) {
  // A self edge, and a second edge between regions already joined; neither
  // joins anything nor changes a rank.
  auto u = merge(3, {{0.1f, 0, 0}, {0.2f, 0, 1}, {0.3f, 1, 0}, {0.4f, 2, 1}}, 100.0f,
                 {1, 1, 1});
  EXPECT_EQ(u->set_count, 1);
  EXPECT_EQ(roots_of(*u, 3), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(u->nodes[1].rank, 1);
  EXPECT_EQ(u->size(1), 3);
}

TEST(SegmentGraph, OnlyTheFirstOfParallelEdgesCanMerge) {
  // Thresholds 1 and 0.5: a first edge that fails leaves a parallel one no
  // better off, and after a first edge that merges, the next is inside the set.
  auto first_fails = merge(2, {{0.6f, 0, 1}, {0.6f, 1, 0}}, 1.0f, {1, 2});
  EXPECT_EQ(first_fails->set_count, 2);
  auto first_merges = merge(2, {{0.4f, 0, 1}, {0.45f, 1, 0}}, 1.0f, {1, 2});
  EXPECT_EQ(first_merges->set_count, 1);
  EXPECT_EQ(roots_of(*first_merges, 2), (std::vector<int32_t>{1, 1}));
}

TEST(SegmentGraph, WeightEqualToBothThresholdsMerges) {
  // Sizes 1 and 2 at scale 1: thresholds 1 and 0.5.
  auto equal = merge(2, {{0.5f, 0, 1}}, 1.0f, {1, 2});
  EXPECT_EQ(equal->set_count, 1);
  auto above_one = merge(2, {{std::nextafter(0.5f, 1.0f), 0, 1}}, 1.0f, {1, 2});
  EXPECT_EQ(above_one->set_count, 2);
  auto above_other = merge(2, {{0.5f, 0, 1}}, 1.0f, {2, 3});  // 0.5 and 1/3
  EXPECT_EQ(above_other->set_count, 2);
}

TEST(SegmentGraph, ScaleZeroMergesOnlyWeightsUpToTheLastMerge) {
  // Thresholds start at 0; after a merge at w the set's threshold is w.
  auto u = merge(4, {{-0.5f, 0, 1}, {-0.5f, 1, 2}, {-0.4f, 2, 3}}, 0.0f, {1, 1, 1, 1});
  EXPECT_EQ(roots_of(*u, 4), (std::vector<int32_t>{1, 1, 1, 3}));
  auto positive = merge(2, {{0.0f, 0, 1}}, 0.0f, {3, 4});
  EXPECT_EQ(positive->set_count, 1);
  auto above = merge(2, {{1e-30f, 0, 1}}, 0.0f, {3, 4});
  EXPECT_EQ(above->set_count, 2);
}

TEST(SegmentGraph, SizeZeroGivesAnInfiniteOrNaNThreshold) {
  // Positive scale: infinite threshold, so that side always passes.
  auto both_empty = merge(2, {{1e30f, 0, 1}}, 1.0f, {0, 0});
  EXPECT_EQ(both_empty->set_count, 1);
  auto one_empty = merge(2, {{1.0f, 0, 1}, {2.0f, 0, 1}}, 1.0f, {0, 1});
  EXPECT_EQ(one_empty->set_count, 1);
  auto other_fails = merge(2, {{1.5f, 0, 1}}, 1.0f, {0, 1});
  EXPECT_EQ(other_fails->set_count, 2);
  // Scale 0 over size 0: NaN, which never merges.
  auto nan = merge(2, {{-1.0f, 0, 1}}, 0.0f, {0, 1});
  EXPECT_EQ(nan->set_count, 2);
}

TEST(SegmentGraph, NaNWeightsNeverMerge) {
  auto u = merge(3, {{kNaN, 0, 1}, {0.5f, 1, 2}}, 10.0f, {1, 1, 1});
  EXPECT_EQ(roots_of(*u, 3), (std::vector<int32_t>{0, 2, 2}));
}

TEST(SegmentGraph, ThresholdsAreSinglePrecision) {
  // The size is converted to float before the division: 2^24 + 1 becomes
  // 2^24, and a weight equal to scale / 2^24 merges. In double, scale over
  // the exact size would be below the weight.
  const int32_t big = (1 << 24) + 1;
  const float scale = 3.0f;
  const float weight = scale / 16777216.0f;
  ASSERT_GT(static_cast<double>(weight), 3.0 / static_cast<double>(big));
  auto u = merge(2, {{weight, 0, 1}}, scale, {big, big});
  EXPECT_EQ(u->set_count, 1);

  // After a merge the quotient is rounded to float, then the weight added.
  const float first = 0.1f;
  const float threshold = 1.0f / 3.0f + first;
  ASSERT_GT(static_cast<double>(threshold), 1.0 / 3.0 + static_cast<double>(first));
  auto v = merge(3, {{first, 0, 1}, {threshold, 1, 2}}, 1.0f, {1, 2, 0});
  EXPECT_EQ(v->set_count, 1);
  auto w =
      merge(3, {{first, 0, 1}, {std::nextafter(threshold, 1.0f), 1, 2}}, 1.0f, {1, 2, 0});
  EXPECT_EQ(w->set_count, 2);
}

// The forest of segment_graph against the literal one: the same edge order,
// roots, ranks, sizes (of every node) and set count.
void expect_same_forest(int32_t regions, std::vector<edge> edges, float scale,
                        std::vector<int32_t> sizes) {
  std::vector<lit::edge> literal_edges;
  for (const edge &e : edges)
    literal_edges.push_back(lit::edge{e.weight, e.region_a, e.region_b});
  std::vector<int> literal_sizes(sizes.begin(), sizes.end());
  std::unique_ptr<lit::universe> expected(
      lit::segment_graph(regions, static_cast<int>(literal_edges.size()),
                         literal_edges.data(), scale, literal_sizes.data()));
  auto ours = merge(regions, edges, scale, sizes);
  std::vector<edge> sorted = edges;
  sort_edges(sorted.data(), static_cast<int32_t>(sorted.size()));
  for (size_t i = 0; i < sorted.size(); ++i) {
    ASSERT_EQ(float_bits(sorted[i].weight), float_bits(literal_edges[i].weight)) << i;
    ASSERT_EQ(sorted[i].region_a, literal_edges[i].region_a) << i;
    ASSERT_EQ(sorted[i].region_b, literal_edges[i].region_b) << i;
  }
  ASSERT_EQ(ours->set_count, expected->set_count) << "scale " << scale;
  for (int32_t i = 0; i < regions; ++i) {
    ASSERT_EQ(ours->find(i), expected->find(i)) << "region " << i << ", scale " << scale;
    ASSERT_EQ(ours->nodes[i].rank, expected->nodes[i].rank) << i;
    ASSERT_EQ(ours->nodes[i].size, expected->nodes[i].size) << i;
  }
}

std::vector<edge> graph_edges(const Graph &g) {
  std::vector<edge> edges(static_cast<size_t>(g.nadj));
  for (int32_t i = 0; i < g.nadj; ++i)
    edges[static_cast<size_t>(i)] =
        edge{static_cast<float>(1.0 - g.similarity[static_cast<size_t>(i)]),
             static_cast<int32_t>(g.pairs[static_cast<size_t>(i)] - 1.0),
             static_cast<int32_t>(g.pairs[static_cast<size_t>(g.nadj + i)] - 1.0)};
  return edges;
}

std::vector<int32_t> graph_sizes(const Graph &g) {
  return std::vector<int32_t>(g.sizes.begin(), g.sizes.end());
}

const float kScales[] = {0.0f, -1.0f, kNaN,   kInf,    0.001f,
                         1.0f, 30.0f, 300.0f, 3000.0f, 1e5f};

const GraphShape kShapes[] = {
    // width, height, neighbours, both directions, one similarity for both,
    // similarity levels, sizes, extra pairs
    {30, 20, 3, false, true, 0, 100, 600, 0}, {30, 20, 2, true, false, 0, 50, 400, 0},
    {25, 25, 4, false, true, 5, 1, 20, 40},  // heavy ties, duplicates and self pairs
    {40, 10, 1, false, true, 3, 0, 3, 60},   // chains, sizes of 0
    {16, 16, 4, true, true, 2, 290, 310, 30},
};

TEST(SegmentGraph, MatchesTheLiteralMerging) {
  uint32_t seed = 11;
  for (const GraphShape &shape : kShapes) {
    const Graph g = zonefuse_testing::grid_graph(shape, seed++);
    for (float scale : kScales)
      expect_same_forest(g.region_count, graph_edges(g), scale, graph_sizes(g));
  }
}

// --- the gateway's passes ------------------------------------------------------

// The gateway's work without the host: one sort, then per scale value the
// threshold pass, the sweep and the labels; with or without dropping the
// idle edges first.
std::vector<double> merger_labels(const Graph &g, const std::vector<double> &scales,
                                  bool drop_idle, bool resume) {
  std::vector<edge> edges = graph_edges(g);
  std::vector<int32_t> sizes = graph_sizes(g);
  sort_edges(edges.data(), g.nadj);
  const int32_t count = drop_idle ? drop_idle_edges(edges.data(), g.nadj) : g.nadj;
  region_merger merger(g.region_count, sizes.data(), edges.data(), count);
  std::vector<double> out(static_cast<size_t>(g.region_count) * scales.size());
  for (size_t k = 0; k < scales.size(); ++k) {
    merger.merge(static_cast<float>(scales[k]), resume, resume);
    merger.join_small_sets(300);
    merger.write_labels(out.data() + k * static_cast<size_t>(g.region_count));
  }
  return out;
}

TEST(RegionMerger, LabelsMatchTheLiteralSteps) {
  const std::vector<double> scales = {0.0,          1e5,       250.0, -3.0,
                                      std::nan(""), 1.0 / 0.0, 40.0,  3000.0};
  uint32_t seed = 101;
  for (const GraphShape &shape : kShapes) {
    const Graph g = zonefuse_testing::grid_graph(shape, seed++);
    const std::vector<double> expected =
        lit::labels(g.pairs.data(), g.nadj, g.similarity.data(), g.region_count,
                    scales.data(), static_cast<int>(scales.size()), g.sizes.data());
    EXPECT_EQ(merger_labels(g, scales, false, false), expected) << "graph " << seed;
    EXPECT_EQ(merger_labels(g, scales, true, false), expected) << "graph " << seed;
  }
}

// Passes that take up the forest of the pass before (ascending scale values)
// give the same labels as passes from scratch, and do resume when sizes are
// positive and the scale values finite.
TEST(RegionMerger, ResumingPassesMatchTheLiteralSteps) {
  const std::vector<double> scales = {-5.0, -0.0,      0.0,         1e-3,   1.0,
                                      30.0, 30.0,      299.0,       3000.0, 1e5,
                                      1e30, 1.0 / 0.0, std::nan("")};
  uint32_t seed = 303;
  for (const GraphShape &shape : kShapes) {
    const Graph g = zonefuse_testing::grid_graph(shape, seed++);
    const std::vector<double> expected =
        lit::labels(g.pairs.data(), g.nadj, g.similarity.data(), g.region_count,
                    scales.data(), static_cast<int>(scales.size()), g.sizes.data());
    EXPECT_EQ(merger_labels(g, scales, true, true), expected) << "graph " << seed;

    std::vector<edge> edges = graph_edges(g);
    std::vector<int32_t> sizes = graph_sizes(g);
    sort_edges(edges.data(), g.nadj);
    region_merger merger(g.region_count, sizes.data(), edges.data(), g.nadj);
    int resumed = 0;
    for (double scale : scales) {
      merger.merge(static_cast<float>(scale), true, true);
      resumed += merger.resumed_at() > 0 ? 1 : 0;
      if (!std::isfinite(scale)) {
        EXPECT_EQ(merger.resumed_at(), 0) << scale;
      }
    }
    const bool positive =
        std::all_of(sizes.begin(), sizes.end(), [](int32_t v) { return v > 0; });
    if (positive) {
      EXPECT_GT(resumed, 0) << "graph " << seed;
    } else {
      EXPECT_EQ(resumed, 0) << "graph " << seed;
    }
  }
}

TEST(RegionMerger, ResumesAtTheFirstFailingEdgeOnly) {
  // The worked graph: at scale 0.5 the second edge fails (0.9 > 0.75), so a
  // pass at scale 1 takes up from there and joins it; a pass at a lower
  // scale, or without resuming, starts afresh.
  const edge edges[2] = {{0.5f, 0, 1}, {0.9f, 1, 2}};
  const int32_t sizes[3] = {1, 1, 1};
  region_merger merger(3, sizes, edges, 2);
  merger.merge(0.5f, true, true);
  EXPECT_EQ(merger.resumed_at(), 0);
  EXPECT_EQ(merger.set_count(), 2);
  merger.merge(1.0f, true, true);
  EXPECT_EQ(merger.resumed_at(), 1);
  EXPECT_EQ(merger.set_count(), 1);
  EXPECT_EQ(merger.find(2), 1);
  merger.merge(0.5f, true, true);  // lower than the scale that saved
  EXPECT_EQ(merger.resumed_at(), 0);
  EXPECT_EQ(merger.set_count(), 2);
  merger.merge(1.0f, false, true);
  EXPECT_EQ(merger.resumed_at(), 0);
  EXPECT_EQ(merger.set_count(), 1);
  merger.merge(2.0f, true, false);  // nothing failed at 1: resumes past the last edge
  EXPECT_EQ(merger.resumed_at(), 2);
  EXPECT_EQ(merger.set_count(), 1);
  merger.merge(3.0f, true, true);  // the pass before saved nothing
  EXPECT_EQ(merger.resumed_at(), 0);
  EXPECT_EQ(merger.set_count(), 1);
}

TEST(RegionMerger, SweepJoinsSetsBelowTheMinimumOnly) {
  // Regions of 299, 300 and 1000 in a chain, nothing merged by the threshold
  // pass (scale 0, positive weights).
  const edge edges[2] = {{0.5f, 0, 1}, {0.6f, 1, 2}};
  for (int32_t first : {299, 300}) {
    const int32_t sizes[3] = {first, 1000, 1000};
    region_merger merger(3, sizes, edges, 2);
    merger.merge(0.0f);
    EXPECT_EQ(merger.set_count(), 3);
    merger.join_small_sets(300);
    double labels[3];
    merger.write_labels(labels);
    if (first == 299) {
      EXPECT_EQ(std::vector<double>(labels, labels + 3), (std::vector<double>{1, 1, 2}));
      EXPECT_EQ(merger.set_count(), 2);
    } else {
      EXPECT_EQ(std::vector<double>(labels, labels + 3), (std::vector<double>{0, 1, 2}));
    }
  }
}

TEST(IdleEdges, SelfEdgesAndRepeatsOfThePreviousEdgeGo) {
  std::vector<edge> edges = {
      {0.1f, 2, 2},   // self edge
      {0.2f, 0, 1},   //
      {0.2f, 1, 0},   // repeat, other order
      {0.2f, 0, 1},   // repeat
      {0.2f, 0, 2},   //
      {0.2f, 0, 1},   // not just after its twin: kept
      {0.3f, 0, 1},   // other weight: kept
      {0.0f, 3, 4},   //
      {-0.0f, 4, 3},  // equal weight
      {kNaN, 1, 2},   //
      {kNaN, 1, 2},   // NaN equals nothing: kept
  };
  const int32_t kept = drop_idle_edges(edges.data(), static_cast<int32_t>(edges.size()));
  edges.resize(static_cast<size_t>(kept));
  EXPECT_TRUE(same_edges(edges, {{0.2f, 0, 1},
                                 {0.2f, 0, 2},
                                 {0.2f, 0, 1},
                                 {0.3f, 0, 1},
                                 {0.0f, 3, 4},
                                 {kNaN, 1, 2},
                                 {kNaN, 1, 2}}));
  EXPECT_EQ(drop_idle_edges(edges.data(), 0), 0);
}

// --- edges from the inputs -------------------------------------------------------

TEST(MakeEdges, ConvertsAndLeavesOutSelfPairsAndRepeats) {
  // pairs, column-major: rows (1,2) (2,1) (3,3) (2,1) (1,3) (1,2) (2,3) (3,2)
  const std::vector<double> pairs = {1, 2, 3, 2, 1, 1, 2, 3, 2, 1, 3, 1, 3, 2, 3, 2};
  const std::vector<double> similarity = {0.75, 0.75, 0.5, 0.75, 0.25, 0.75, 1.0, -0.0};
  std::vector<edge> edges(8);
  const int32_t kept = make_edges(pairs.data(), 8, similarity.data(), edges.data());
  edges.resize(static_cast<size_t>(kept));
  EXPECT_TRUE(same_edges(edges, {
                                    {0.25f, 0, 1},  // then (2,1) repeats it, (3,3) names
                                                    // one region twice, and (2,1) still
                                                    // repeats the last edge kept
                                    {0.75f, 0, 2},  //
                                    {0.25f, 0, 1},  // not right after its twin: kept
                                    {0.0f, 1, 2},   // 1 - 1.0
                                    {1.0f, 2, 1},   // the same regions, another weight
                                }))
      << kept;
}

// Leaving out a repeat before the sort is the same as dropping it after: the
// sort keeps it next to its twin. Graphs with few similarity levels and
// stray pairs make many repeats, some next to each other only once sorted.
TEST(MakeEdges, SortedTheyDropToWhatAllEdgesDropTo) {
  const GraphShape shapes[] = {
      {30, 20, 3, true, true, 2, 1, 10, 200},
      {20, 20, 4, true, false, 3, 1, 10, 400},
      {40, 40, 2, true, true, 0, 1, 10, 100},
  };
  uint32_t seed = 606;
  for (const GraphShape &shape : shapes) {
    const Graph g = zonefuse_testing::grid_graph(shape, seed++);
    std::vector<edge> all = graph_edges(g);
    sort_edges(all.data(), g.nadj);
    all.resize(static_cast<size_t>(drop_idle_edges(all.data(), g.nadj)));
    std::vector<edge> made(static_cast<size_t>(g.nadj));
    const int32_t kept = make_edges(g.pairs.data(), g.nadj, g.similarity.data(), made.data());
    EXPECT_LT(kept, g.nadj);
    made.resize(static_cast<size_t>(kept));
    sort_edges(made.data(), kept);
    made.resize(static_cast<size_t>(drop_idle_edges(made.data(), kept)));
    EXPECT_TRUE(same_edges(made, all)) << "seed " << seed;
  }
}

TEST(RegionMerger, CopiesItsForestIntoAUniverse) {
  const Graph g = zonefuse_testing::grid_graph(kShapes[0], 5);
  std::vector<edge> edges = graph_edges(g);
  std::vector<int32_t> sizes = graph_sizes(g);
  sort_edges(edges.data(), g.nadj);
  region_merger merger(g.region_count, sizes.data(), edges.data(), g.nadj);
  merger.merge(300.0f);
  universe u(g.region_count);
  merger.copy_to(u);
  EXPECT_EQ(u.set_count, merger.set_count());
  EXPECT_LT(u.set_count, g.region_count);
  for (int32_t i = 0; i < g.region_count; ++i) EXPECT_EQ(u.find(i), merger.find(i)) << i;
}

}  // namespace
