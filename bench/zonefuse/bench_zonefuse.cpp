// zonefuse against the literal implementation (a stable comparison sort of
// the edges for every scale value, then the steps one by one), on region
// graphs laid out like superpixels: 10^5 and 10^6 regions on a grid, each
// adjacent to its right, lower and lower-right neighbours, every adjacency
// listed in both directions (about 6R pairs), random similarities in [0, 1]
// and random sizes of 100 to 600. The scale values spread geometrically over
// 100 to 30000 (one value: their geometric middle, 1732), as in the
// performance report, at 1, 16 and 32 scale values; the graph whose two
// directions carry different similarities at one scale value.
//
// Before timing, each case checks that the plug-in's labels equal the
// literal ones, element for element.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "literal_zonefuse.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "random_graph.hpp"
#include "side_by_side.hpp"

namespace {

using zonefuse_testing::Graph;
using zonefuse_testing::GraphShape;

// A graph as the plug-in takes it, shared by the cases of its scale counts.
struct GraphInputs {
  Graph graph;
  mexhost::Array pairs, similarity, count, sizes;
};

struct Case {
  std::shared_ptr<const GraphInputs> in;
  std::vector<double> scales;
  mexhost::Array scale_array;
};

std::shared_ptr<const GraphInputs> make_graph(const GraphShape &shape, uint32_t seed) {
  auto in = std::make_shared<GraphInputs>();
  in->graph = zonefuse_testing::grid_graph(shape, seed);
  const Graph &g = in->graph;
  in->pairs = mexhost::real(g.nadj, 2, g.pairs);
  in->similarity = mexhost::real(g.nadj, 1, g.similarity);
  in->count = mexhost::scalar(g.region_count);
  in->sizes = mexhost::real(g.region_count, 1, g.sizes);
  return in;
}

std::shared_ptr<Case> make_case(std::shared_ptr<const GraphInputs> in, int scale_count) {
  auto c = std::make_shared<Case>();
  c->in = std::move(in);
  c->scales = zonefuse_testing::spread_scales(scale_count);
  c->scale_array = mexhost::real(1, scale_count, c->scales);
  return c;
}

std::vector<double> literal_labels(const Case &c) {
  const Graph &g = c.in->graph;
  return literal_zonefuse::labels(g.pairs.data(), g.nadj, g.similarity.data(),
                                  g.region_count, c.scales.data(),
                                  static_cast<int>(c.scales.size()), g.sizes.data());
}

mexhost::CallResult call_plugin(const mexhost::Plugin &plugin, const Case &c) {
  const GraphInputs &in = *c.in;
  return plugin.call(1, {in.pairs.get(), in.similarity.get(), in.count.get(),
                         c.scale_array.get(), in.sizes.get()});
}

void register_all() {
  auto plugin =
      std::make_shared<mexhost::Plugin>(testing_support::plugin_path("zonefuse"));
  const bool quick = bench::quick();
  struct Variant {
    std::shared_ptr<const GraphInputs> graph;
    int scale_count;
    bool one_similarity;
  };
  std::vector<Variant> variants;
  const std::vector<int32_t> sizes =
      quick ? std::vector<int32_t>{2000} : std::vector<int32_t>{100000, 1000000};
  const std::vector<int> scale_counts = quick ? std::vector<int>{1, 4} : std::vector<int>{1, 16, 32};
  for (int32_t regions : sizes) {
    auto shared = make_graph(zonefuse_testing::superpixel_grid(regions, true), 7);
    for (int scale_count : scale_counts) variants.push_back({shared, scale_count, true});
    variants.push_back({make_graph(zonefuse_testing::superpixel_grid(regions, false), 7), 1, false});
  }
  for (const Variant &v : variants) {
    auto c = make_case(v.graph, v.scale_count);
    const Graph &g = v.graph->graph;
    const std::string name =
        "zonefuse R=" + std::to_string(g.region_count) + " pairs=" + std::to_string(g.nadj) +
        " scales=" + std::to_string(v.scale_count) +
        (v.one_similarity ? ", one similarity per adjacency"
                          : ", one similarity per pair row");
    // The labels must agree before any time is taken: checked when the case
    // first runs, so that a filter skips the check of cases it leaves out.
    auto checked = std::make_shared<bool>(false);
    auto check = [c, plugin, checked, name]() {
      if (*checked) return;
      const mexhost::CallResult r = call_plugin(*plugin, *c);
      if (r.failed || mexhost::values(r.outputs[0].get()) != literal_labels(*c)) {
        std::fprintf(stderr, "%s: labels differ from the literal ones (%s)\n", name.c_str(),
                     r.failed ? r.error.c_str() : "values");
        std::exit(1);
      }
      *checked = true;
    };
    bench::pair(
        name,
        [c, check](benchmark::State &state) {
          check();
          for (auto _ : state) {
            std::vector<double> labels = literal_labels(*c);
            benchmark::DoNotOptimize(labels.data());
          }
        },
        [c, plugin, check](benchmark::State &state) {
          check();
          for (auto _ : state) {
            mexhost::CallResult r = call_plugin(*plugin, *c);
            if (r.failed) state.SkipWithError(r.error.c_str());
            benchmark::DoNotOptimize(r.outputs.data());
          }
        });
  }
}

const int registered = bench::at_start(register_all);

}  // namespace
