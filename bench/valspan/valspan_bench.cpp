// valspan side by side.
//
//   stream <size>: the "literal" side is the plain streaming read of the same
//     array (stream_sum.hpp: the widest vectors the machine runs, four
//     accumulators, nothing else), so the ratio literal/ours is valspan's
//     share of the speed of simply reading the data (1.00 = as fast as the
//     read, 0.85 = 85% of it): first for the kernels alone, then with ours a
//     whole call of the plug-in. Sizes are those of the performance report,
//     1e4 to 1e8 elements.
//   cache 1 MB: the literal loop against the plug-in, on an array that stays
//     in the caches between repetitions; then against each kernel called
//     directly.
//   before/after <size> (when MEX_BASELINE_DIR names a folder holding another
//     build of valspan): that build on the "literal" side, this one on ours,
//     so the ratio is the speed-up of this build over that one.
//
// Every "ours" plug-in case is a whole call through the embedded host:
// checks, the scan and both 1 x 1 results. The data is positive (like image
// intensities), so the minimum never reaches zero and the lanes are reduced
// after every block: the kernel's slowest case.
//
// --quick: 1e4 to 1e6 elements only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mexchecks.h"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
#include "stream_sum.hpp"
#include "valspan_core.hpp"
#include "valspan_literal.hpp"

namespace {

// An array of `count` positive values in [1, 256), filled in place: 1000
// rows when that divides the count, else one row.
mexhost::Array positive_matrix(int32_t count, uint64_t seed) {
  const int32_t rows = count % 1000 == 0 ? 1000 : 1;
  mexhost::Array a = mexhost::real(rows, count / rows);
  double *p = mxGetPr(a.get());
  uint64_t s = seed;
  for (int32_t k = 0; k < count; ++k) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[k] = 1.0 + 255.0 * static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  return a;
}

struct Inputs {
  std::unique_ptr<mexhost::Plugin> plugin, baseline;
  std::vector<mexhost::Array> arrays;
};

Inputs &inputs() {
  static Inputs in;
  return in;
}

void call_plugin(benchmark::State &state, const mexhost::Plugin &plugin,
                 const mxArray *mtx) {
  for (auto _ : state) {
    mexhost::CallResult r = plugin.call(2, {mtx});
    if (r.failed) {
      state.SkipWithError(r.error.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.outputs.data());
  }
}

void literal_loop(benchmark::State &state, const mxArray *mtx) {
  const double *x = mxGetPr(mtx);
  const int32_t n = static_cast<int32_t>(mexchecks::element_count(mtx));
  for (auto _ : state) {
    valspan_literal::Range r = valspan_literal::scan(x, n);
    benchmark::DoNotOptimize(r);
  }
}

std::string tens(int32_t count) {
  int e = 0;
  for (int32_t c = count; c >= 10; c /= 10) ++e;
  return "1e" + std::to_string(e);
}

void register_all() {
  Inputs &in = inputs();
  in.plugin = std::make_unique<mexhost::Plugin>(testing_support::plugin_path("valspan"));
  if (const char *dir = std::getenv("MEX_BASELINE_DIR"))
    in.baseline = std::make_unique<mexhost::Plugin>(std::string(dir) + "/valspan" +
                                                    MEX_PLUGIN_SUFFIX);
  const std::vector<int32_t> sizes =
      bench::quick() ? std::vector<int32_t>{10000, 100000, 1000000}
                     : std::vector<int32_t>{10000, 100000, 1000000, 10000000, 100000000};
  const simd::Isa widest = simd::best();
  const mexhost::Plugin *plugin = in.plugin.get();
  for (int32_t count : sizes) {
    in.arrays.push_back(positive_matrix(count, static_cast<uint64_t>(count)));
    const mxArray *x = in.arrays.back().get();
    bench::pair(
        "stream " + tens(count) + ": " + simd::name(widest) + " sum vs valspan kernel",
        [x](benchmark::State &state) {
          const double *p = mxGetPr(x);
          const int64_t n = mexchecks::element_count(x);
          for (auto _ : state) benchmark::DoNotOptimize(stream_sum::sum(p, n));
        },
        [x](benchmark::State &state) {
          const double *p = mxGetPr(x);
          const int32_t n = static_cast<int32_t>(mexchecks::element_count(x));
          for (auto _ : state) {
            const valspan::Range r = valspan::scan(p, n);
            benchmark::DoNotOptimize(r);
          }
        });
    bench::pair(
        "stream " + tens(count) + ": " + simd::name(widest) + " sum vs valspan call",
        [x](benchmark::State &state) {
          const double *p = mxGetPr(x);
          const int64_t n = mexchecks::element_count(x);
          for (auto _ : state) benchmark::DoNotOptimize(stream_sum::sum(p, n));
        },
        [plugin, x](benchmark::State &state) { call_plugin(state, *plugin, x); });
    if (in.baseline) {
      const mexhost::Plugin *baseline = in.baseline.get();
      bench::pair(
          "before/after " + tens(count) + ": valspan",
          [baseline, x](benchmark::State &state) { call_plugin(state, *baseline, x); },
          [plugin, x](benchmark::State &state) { call_plugin(state, *plugin, x); });
    }
  }

  in.arrays.push_back(positive_matrix(256 * 512, 2));  // 1 MB
  const mxArray *cache = in.arrays.back().get();
  bench::pair(
      "cache 1 MB: literal vs valspan",
      [cache](benchmark::State &state) { literal_loop(state, cache); },
      [plugin, cache](benchmark::State &state) { call_plugin(state, *plugin, cache); });
  const simd::IsaList built = simd::built();
  for (int i = 0; i < built.count; ++i) {
    const simd::Isa isa = built.isa[i];
    if (!simd::runs(isa)) continue;
    bench::pair(
        std::string("cache 1 MB: literal vs ") + simd::name(isa) + " kernel",
        [cache](benchmark::State &state) { literal_loop(state, cache); },
        [cache, isa](benchmark::State &state) {
          const double *x = mxGetPr(cache);
          const int32_t n = static_cast<int32_t>(mexchecks::element_count(cache));
          for (auto _ : state) {
            const valspan::Range r = simd::dispatch(
                isa, [&](auto set) { return valspan::scan<set.value>(x, n); });
            benchmark::DoNotOptimize(r);
          }
        });
  }
}

const int registered = bench::at_start(register_all);

}  // namespace
