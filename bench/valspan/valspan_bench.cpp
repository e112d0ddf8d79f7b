// valspan side by side.
//
//   stream 512 MB: the "literal" side is a plain vectorised sum of the same
//     array (the widest vectors the machine has, four accumulators, nothing
//     else): the speed of simply streaming the data in. The ratio
//     literal/ours is valspan's share of that speed (1.00 = as fast as the
//     read, 0.85 = 85% of it).
//   cache 1 MB: the literal loop against the plug-in, on an array that stays
//     in the caches between repetitions; then against each kernel called
//     directly.
//   L2 4 MB: the literal loop against the plug-in just above the size where
//     it asks the CPU for its widest kernel.
//
// Every "ours" plug-in case is a whole call through the embedded host:
// checks, the scan and both 1 x 1 results. The data is positive (like image
// intensities), so the minimum never reaches zero and the lanes are reduced
// after every block: the kernels' slowest case.
//
// --quick: 8 MB instead of 512 MB, 1 MB and 4 MB unchanged.
#include "mexchecks.h"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
#include "stream_sum.hpp"
#include "valspan_literal.hpp"
#include "valspan_scan.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace {

// --- The plain streaming read: stream_sum.hpp ---------------------------

double streaming_sum(simd::Level level, const double *x, int64_t n) {
  return stream_sum::sum(level, x, n);
}

// --- Inputs ---------------------------------------------------------------

// An m x n matrix of positive values in [1, 256), filled in place.
mexhost::Array positive_matrix(int32_t m, int32_t n, uint64_t seed) {
  mexhost::Array a = mexhost::real(m, n);
  double *p = mxGetPr(a.get());
  const int64_t count = static_cast<int64_t>(m) * n;
  uint64_t s = seed;
  for (int64_t k = 0; k < count; ++k) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[k] = 1.0 + 255.0 * static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  return a;
}

struct Inputs {
  std::unique_ptr<mexhost::Plugin> plugin;
  mexhost::Array stream, cache, l2;
};

Inputs &inputs() {
  static Inputs in;
  return in;
}

void call_plugin(benchmark::State &state, const mxArray *mtx) {
  const mexhost::Plugin &plugin = *inputs().plugin;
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

void register_all() {
  Inputs &in = inputs();
  in.plugin = std::make_unique<mexhost::Plugin>(testing_support::plugin_path("valspan"));
  const bool quick = bench::quick();
  in.stream = positive_matrix(quick ? 1024 : 8192, 1024 * (quick ? 1 : 8), 1);  // 8 or 512 MB
  in.cache = positive_matrix(256, 512, 2);                                      // 1 MB
  in.l2 = positive_matrix(1024, 512 + 32, 3);                                   // 4.25 MB

  const simd::Level widest = simd::detect();
  const mxArray *stream = in.stream.get();
  const mxArray *cache = in.cache.get();
  const mxArray *l2 = in.l2.get();
  const std::string stream_name = std::string("stream ") + (quick ? "8" : "512") +
                                  " MB: " + simd::name(widest) + " sum vs valspan";

  bench::pair(
      stream_name,
      [stream, widest](benchmark::State &state) {
        const double *x = mxGetPr(stream);
        const int64_t n = mexchecks::element_count(stream);
        for (auto _ : state) benchmark::DoNotOptimize(streaming_sum(widest, x, n));
      },
      [stream](benchmark::State &state) { call_plugin(state, stream); });

  bench::pair(
      "cache 1 MB: literal vs valspan",
      [cache](benchmark::State &state) { literal_loop(state, cache); },
      [cache](benchmark::State &state) { call_plugin(state, cache); });

  for (simd::Level level : {simd::Level::sse2, simd::Level::avx2, simd::Level::avx512}) {
    if (!simd::available(level)) continue;
    bench::pair(
        std::string("cache 1 MB: literal vs ") + simd::name(level) + " kernel",
        [cache](benchmark::State &state) { literal_loop(state, cache); },
        [cache, level](benchmark::State &state) {
          const double *x = mxGetPr(cache);
          const int32_t n = static_cast<int32_t>(mexchecks::element_count(cache));
          for (auto _ : state) {
            valspan::Range r = valspan::scan_with(level, x, n);
            benchmark::DoNotOptimize(r);
          }
        });
  }

  bench::pair(
      "L2 4 MB: literal vs valspan",
      [l2](benchmark::State &state) { literal_loop(state, l2); },
      [l2](benchmark::State &state) { call_plugin(state, l2); });
}

const int registered = bench::at_start(register_all);

}  // namespace
