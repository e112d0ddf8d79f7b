// centroidpass side by side with the literal loops.
//
// "ours" is the plug-in called through the embedded host (output creation,
// checks, working memory and the step on this CPU's widest instruction set);
// the "[sse2]", "[avx2]" and "[avx512]" cases run the step's kernels forced to
// one instruction set, on the same data. "literal" is the plain loops with
// their zero-filled count buffer.
//
// Sizes: descriptor clustering (d = 128, k = 256, n = 100,000) and colour
// quantisation (d = 3, k = 16, n = 1,000,000); small ones under --quick.
#include "kmeans_step.hpp"
#include "literal_step.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
#include "simd_level.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Data {
  int32_t d, n, k;
  std::vector<double> X, CX;
};

// Points around k random centres, as after a first few iterations; the
// starting centres are k of the points.
std::shared_ptr<Data> make_data(int32_t d, int32_t n, int32_t k) {
  auto data = std::make_shared<Data>();
  data->d = d;
  data->n = n;
  data->k = k;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> where(0.0, 1.0);
  std::normal_distribution<double> spread(0.0, 0.1);
  std::vector<double> truth(static_cast<size_t>(d) * k);
  for (double &v : truth) v = where(rng);
  data->X.resize(static_cast<size_t>(d) * n);
  for (int32_t i = 0; i < n; ++i) {
    const double *centre = truth.data() + static_cast<size_t>(rng() % k) * d;
    for (int32_t r = 0; r < d; ++r) data->X[static_cast<size_t>(i) * d + r] = centre[r] + spread(rng);
  }
  data->CX.resize(static_cast<size_t>(d) * k);
  for (int32_t j = 0; j < k; ++j) {
    const size_t from = static_cast<size_t>(rng() % n) * d;
    for (int32_t r = 0; r < d; ++r) data->CX[static_cast<size_t>(j) * d + r] = data->X[from + r];
  }
  return data;
}

void literal_side(benchmark::State &state, const Data &data) {
  std::vector<double> cxnew(data.CX.size());
  for (auto _ : state) {
    double ssd = 0.0;
    auto *count = static_cast<double *>(std::calloc(static_cast<size_t>(data.k), sizeof(double)));
    literal::centroidpass_step(data.X.data(), data.CX.data(), data.d, data.n, data.k,
                               cxnew.data(), &ssd, count);
    std::free(count);
    benchmark::DoNotOptimize(ssd);
    benchmark::DoNotOptimize(cxnew.data());
  }
}

void register_all() {
  struct Size {
    int32_t d, n, k;
  };
  const std::vector<Size> sizes = bench::quick()
                                      ? std::vector<Size>{{32, 2000, 64}, {3, 20000, 16}}
                                      : std::vector<Size>{{128, 100000, 256}, {3, 1000000, 16}};
  auto plugin = std::make_shared<mexhost::Plugin>(testing_support::plugin_path("centroidpass"));
  for (const Size &s : sizes) {
    const std::shared_ptr<Data> data = make_data(s.d, s.n, s.k);
    const std::string name = "d=" + std::to_string(s.d) + " k=" + std::to_string(s.k) +
                             " n=" + std::to_string(s.n);
    auto x = std::shared_ptr<mxArray>(mexhost::real(s.d, s.n, data->X).release(),
                                      mexhost::ArrayDeleter());
    auto cx = std::shared_ptr<mxArray>(mexhost::real(s.d, s.k, data->CX).release(),
                                       mexhost::ArrayDeleter());
    bench::pair(
        name, [data](benchmark::State &state) { literal_side(state, *data); },
        [plugin, x, cx](benchmark::State &state) {
          for (auto _ : state) {
            mexhost::CallResult r = plugin->call(2, {x.get(), cx.get()});
            if (r.failed) {
              state.SkipWithError(r.error.c_str());
              return;
            }
            benchmark::DoNotOptimize(r.outputs[1].get());
          }
        });
    for (simd::Level level : {simd::Level::sse2, simd::Level::avx2, simd::Level::avx512}) {
      if (!simd::available(level)) continue;
      bench::pair(
          name + " [" + simd::name(level) + "]",
          [data](benchmark::State &state) { literal_side(state, *data); },
          [data, level](benchmark::State &state) {
            std::vector<double> cxnew(data->CX.size());
            std::vector<double> counts(static_cast<size_t>(data->k));
            std::vector<double> scratch(centroidpass::scratch_doubles());
            const centroidpass::Problem problem{data->X.data(), data->CX.data(), data->d,
                                                data->n, data->k};
            for (auto _ : state) {
              std::fill(cxnew.begin(), cxnew.end(), 0.0);
              std::fill(counts.begin(), counts.end(), 0.0);
              double ssd = 0.0;
              centroidpass::step(level, problem, cxnew.data(), &ssd, counts.data(),
                                 scratch.data());
              benchmark::DoNotOptimize(ssd);
              benchmark::DoNotOptimize(cxnew.data());
            }
          });
    }
  }
}

const int registered = bench::at_start(register_all);

}  // namespace
