// zonefuse against the literal per-scale implementation, for the performance
// report: region graphs laid out like superpixels (regions on a grid, each
// adjacent to its right, lower and lower-right neighbours, every adjacency
// listed in both directions, so about 6 pairs per region; similarities
// uniform in [0, 1], sizes 100 to 600), from 10^3 to 10^6 regions and 1 to 32
// scale values.
//
// The scale values of a case are spread geometrically over the same range,
// 100 to 30000 (a single value: their geometric middle), so more scale
// values mean finer steps over the same segmentations, not coarser ones.
//
// "ours" is the plug-in called through the embedded host (checks, conversion,
// output creation, diagnostics); "literal" is the literal implementation (a
// stable comparison sort of the edges and the merging steps, scale value by
// scale value). Before any time is taken, both must give the same labels.
//
// Repetitions alternate the two sides (literal first in odd repetitions, ours
// first in even ones), so load from other processes falls on both alike.
// Calls shorter than about 20 ms are repeated within a repetition and the
// time divided; longer ones are timed one by one, the checking calls
// counting as the first repetition. Repetitions: 7, or 5 when a call takes
// more than 0.3 s, 3 when it takes more than 2 s.
//
// Output: one tab-separated line per case on stdout (or --out FILE), as
// scripts/perf.sh reads them:
//   plugin series case size alternative alt_min alt_median ours_min ours_median repetitions
// with the series "S=<scale values>", the size in regions and the times in
// seconds per call. Progress goes to stderr.
//
// Usage: perf_zonefuse [--quick] [--out FILE] [--regions 1000,10000] [--scales 1,32]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "literal_zonefuse.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "random_graph.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double min_of(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::vector<int> parse_list(const char *text) {
  std::vector<int> out;
  const char *p = text;
  while (*p != '\0') {
    char *end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v <= 0 || v > 100000000) {
      std::fprintf(stderr, "bad list: %s\n", text);
      std::exit(2);
    }
    out.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

struct Case {
  zonefuse_testing::Graph graph;
  std::vector<double> scales;
  mexhost::Array pairs, similarity, count, scale_array, sizes;
};

Case make_case(int regions, int scale_count) {
  Case c;
  c.graph = zonefuse_testing::grid_graph(zonefuse_testing::superpixel_grid(regions, true), 20240611u + regions);
  c.scales = zonefuse_testing::spread_scales(scale_count);
  const zonefuse_testing::Graph &g = c.graph;
  c.pairs = mexhost::real(g.nadj, 2, g.pairs);
  c.similarity = mexhost::real(g.nadj, 1, g.similarity);
  c.count = mexhost::scalar(g.region_count);
  c.scale_array = mexhost::real(1, scale_count, c.scales);
  c.sizes = mexhost::real(g.region_count, 1, g.sizes);
  return c;
}

std::vector<double> run_literal(const Case &c) {
  const zonefuse_testing::Graph &g = c.graph;
  return literal_zonefuse::labels(g.pairs.data(), g.nadj, g.similarity.data(), g.region_count,
                                  c.scales.data(), static_cast<int>(c.scales.size()),
                                  g.sizes.data());
}

mexhost::CallResult run_ours(const mexhost::Plugin &plugin, const Case &c) {
  return plugin.call(1, {c.pairs.get(), c.similarity.get(), c.count.get(), c.scale_array.get(),
                         c.sizes.get()});
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false;
  const char *out_path = nullptr;
  // Every scale count up to 10^5 regions; at 10^6 regions (15 s a call for
  // the literal side at 32 scale values) the ends and one between.
  std::vector<int> regions_list{1000, 10000, 100000, 1000000};
  std::vector<int> scales_list{1, 2, 4, 8, 16, 32};
  std::vector<int> largest_scales_list{1, 4, 32};
  bool scales_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
      regions_list = {1000, 10000};
      scales_list = {1, 4};
      scales_given = true;
    } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      out_path = argv[++i];
    } else if (std::strcmp(argv[i], "--regions") == 0 && i + 1 < argc) {
      regions_list = parse_list(argv[++i]);
    } else if (std::strcmp(argv[i], "--scales") == 0 && i + 1 < argc) {
      scales_list = parse_list(argv[++i]);
      scales_given = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--quick] [--out FILE] [--regions N,...] [--scales S,...]\n",
                   argv[0]);
      return 2;
    }
  }
  FILE *out = out_path != nullptr ? std::fopen(out_path, "w") : stdout;
  if (out == nullptr) {
    std::perror(out_path);
    return 1;
  }
  const mexhost::Plugin plugin(testing_support::plugin_path("zonefuse"));
  const double batch_seconds = quick ? 0.005 : 0.02;

  for (int regions : regions_list) {
    const std::vector<int> &scale_counts =
        regions >= 1000000 && !scales_given ? largest_scales_list : scales_list;
    for (int scale_count : scale_counts) {
      const Case c = make_case(regions, scale_count);

      // Same labels, or no timing at all.
      const Clock::time_point t0 = Clock::now();
      const std::vector<double> expected = run_literal(c);
      const double literal_once = seconds_since(t0);
      const Clock::time_point t1 = Clock::now();
      const mexhost::CallResult check = run_ours(plugin, c);
      const double ours_once = seconds_since(t1);
      if (check.failed || mexhost::values(check.outputs[0].get()) != expected) {
        std::fprintf(stderr, "zonefuse R=%d S=%d: labels differ from the literal ones (%s)\n",
                     regions, scale_count, check.failed ? check.error.c_str() : "values");
        return 1;
      }

      // Calls per repetition, so that a repetition lasts about batch_seconds.
      auto calls_for = [&](double once) {
        return std::max(1, static_cast<int>(batch_seconds / std::max(once, 1e-7)));
      };
      const int literal_calls = calls_for(literal_once);
      const int ours_calls = calls_for(ours_once);
      const double slowest = std::max(literal_once, ours_once);
      int repetitions = slowest > 2.0 ? 3 : slowest > 0.3 ? 5 : 7;
      if (quick) repetitions = 3;

      std::vector<double> literal_times, ours_times;
      int first = 0;
      if (literal_calls == 1 && ours_calls == 1) {
        // Calls this long count the checking calls as the first repetition.
        literal_times.push_back(literal_once);
        ours_times.push_back(ours_once);
        first = 1;
      }
      auto time_literal = [&]() {
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < literal_calls; ++k) {
          std::vector<double> labels = run_literal(c);
          if (labels.empty() && regions > 0) std::abort();
        }
        literal_times.push_back(seconds_since(start) / literal_calls);
      };
      auto time_ours = [&]() {
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < ours_calls; ++k) {
          mexhost::CallResult r = run_ours(plugin, c);
          if (r.failed) {
            std::fprintf(stderr, "zonefuse failed: %s\n", r.error.c_str());
            std::exit(1);
          }
        }
        ours_times.push_back(seconds_since(start) / ours_calls);
      };
      for (int r = first; r < repetitions; ++r) {
        if (r % 2 == 0) {
          time_literal();
          time_ours();
        } else {
          time_ours();
          time_literal();
        }
      }
      std::fprintf(out,
                   "zonefuse\tS=%d\tR=%d pairs=%d S=%d\t%d\tliteral per scale\t%.6e\t%.6e\t%.6e\t%."
                   "6e\t%d\n",
                   scale_count, c.graph.region_count, c.graph.nadj, scale_count,
                   c.graph.region_count, min_of(literal_times), median_of(literal_times), min_of(ours_times),
                   median_of(ours_times), repetitions);
      std::fflush(out);
      std::fprintf(stderr, "zonefuse R=%d pairs=%d S=%d: literal %.4g s, ours %.4g s (median)\n",
                   c.graph.region_count, c.graph.nadj, scale_count, median_of(literal_times),
                   median_of(ours_times));
    }
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
