// zonefuse against the literal implementation (a stable comparison sort of
// the edges for every scale value, then the steps one by one), on region
// graphs laid out like superpixels: regions on a grid, each adjacent to its
// right, lower and lower-right neighbours, every adjacency listed in both
// directions (about 6R pairs), random similarities in [0, 1] and random
// sizes of 100 to 600; 16 scale values from 100 to about 44000.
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

struct Case {
  Graph graph;
  std::vector<double> scales;
  mexhost::Array pairs, similarity, count, scale_array, sizes;
};

std::shared_ptr<Case> make_case(const GraphShape &shape, int scale_count, uint32_t seed) {
  auto c = std::make_shared<Case>();
  c->graph = zonefuse_testing::grid_graph(shape, seed);
  double scale = 100.0;
  for (int k = 0; k < scale_count; ++k, scale *= 1.5) c->scales.push_back(scale);
  const Graph &g = c->graph;
  c->pairs = mexhost::real(g.nadj, 2, g.pairs);
  c->similarity = mexhost::real(g.nadj, 1, g.similarity);
  c->count = mexhost::scalar(g.region_count);
  c->scale_array = mexhost::real(1, scale_count, c->scales);
  c->sizes = mexhost::real(g.region_count, 1, g.sizes);
  return c;
}

std::vector<double> literal_labels(const Case &c) {
  const Graph &g = c.graph;
  return literal_zonefuse::labels(g.pairs.data(), g.nadj, g.similarity.data(),
                                  g.region_count, c.scales.data(),
                                  static_cast<int>(c.scales.size()), g.sizes.data());
}

mexhost::CallResult call_plugin(const mexhost::Plugin &plugin, const Case &c) {
  return plugin.call(1, {c.pairs.get(), c.similarity.get(), c.count.get(),
                         c.scale_array.get(), c.sizes.get()});
}

void register_all() {
  auto plugin =
      std::make_shared<mexhost::Plugin>(testing_support::plugin_path("zonefuse"));
  const bool quick = bench::quick();
  struct Variant {
    const char *label;
    bool one_similarity;
  };
  const Variant variants[] = {{"one similarity per adjacency", true},
                              {"one similarity per pair row", false}};
  for (const Variant &v : variants) {
    GraphShape shape;
    shape.width = quick ? 50 : 500;
    shape.height = quick ? 40 : 400;
    shape.neighbours = 3;
    shape.both_directions = true;
    shape.one_similarity = v.one_similarity;
    const int scale_count = quick ? 4 : 16;
    auto c = make_case(shape, scale_count, 7);

    // The labels must agree before any time is taken.
    const mexhost::CallResult check = call_plugin(*plugin, *c);
    if (check.failed || mexhost::values(check.outputs[0].get()) != literal_labels(*c)) {
      std::fprintf(stderr, "zonefuse labels differ from the literal ones (%s)\n",
                   check.failed ? check.error.c_str() : "values");
      std::exit(1);
    }

    const std::string name = "zonefuse R=" + std::to_string(c->graph.region_count) +
                             " pairs=" + std::to_string(c->graph.nadj) +
                             " scales=" + std::to_string(scale_count) + ", " + v.label;
    bench::pair(
        name,
        [c](benchmark::State &state) {
          for (auto _ : state) {
            std::vector<double> labels = literal_labels(*c);
            benchmark::DoNotOptimize(labels.data());
          }
        },
        [c, plugin](benchmark::State &state) {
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
