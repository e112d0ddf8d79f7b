// centroidpass side by side.
//
// "<shape>: exact kernel" pairs the exact path (the kernel that computes
// every distance, on this CPU's widest instruction set) on the literal side
// with the path the shape calls for on ours: the filter where it pays, the
// same exact kernel where it does not. "[<set>]" pairs force one instruction
// set on both sides, exact against filter. "<shape>: literal loops" pairs
// the plain loops with the plug-in called through the embedded host (output
// creation, checks, working memory and the step).
//
// Data: "mixture", points around k centres (normal, spread 0.1, centres
// uniform in the unit cube), the starting centres k of the points, as after
// a first few iterations; "uniform", points uniform in the unit cube, the
// starting centres k of them. Shapes: descriptor clustering (d = 128,
// k = 256, n = 100,000), colour quantisation (d = 3, k = 16, n = 1,000,000),
// the demo's superpixels (d = 5, k = 384, n = 60,000: a 300 x 200 image,
// colour and position), and shapes around the filter's threshold; small
// ones under --quick.
#include "centroidpass_core.hpp"
#include "centroidpass_literal.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
#include "simd/isa.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using centroidpass::Path;

struct Data {
  int32_t d, n, k;
  std::vector<double> X, CX;
};

std::shared_ptr<Data> make_data(int32_t d, int32_t n, int32_t k, bool mixture) {
  auto data = std::make_shared<Data>();
  data->d = d;
  data->n = n;
  data->k = k;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> where(0.0, 1.0);
  std::normal_distribution<double> spread(0.0, 0.1);
  data->X.resize(static_cast<size_t>(d) * n);
  if (mixture) {
    std::vector<double> truth(static_cast<size_t>(d) * k);
    for (double &v : truth) v = where(rng);
    for (int32_t i = 0; i < n; ++i) {
      const double *centre = truth.data() + static_cast<size_t>(rng() % k) * d;
      for (int32_t r = 0; r < d; ++r)
        data->X[static_cast<size_t>(i) * d + r] = centre[r] + spread(rng);
    }
  } else {
    for (double &v : data->X) v = where(rng);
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

void step_side(benchmark::State &state, const Data &data, simd::Isa isa, Path path) {
  std::vector<double> cxnew(data.CX.size());
  std::vector<double> counts(static_cast<size_t>(data.k));
  std::vector<double> scratch(centroidpass::scratch_doubles());
  const centroidpass::Problem problem{data.X.data(), data.CX.data(), data.d, data.n, data.k};
  for (auto _ : state) {
    std::fill(cxnew.begin(), cxnew.end(), 0.0);
    std::fill(counts.begin(), counts.end(), 0.0);
    double ssd = 0.0;
    centroidpass::step(isa, path, problem, cxnew.data(), &ssd, counts.data(), scratch.data());
    benchmark::DoNotOptimize(ssd);
    benchmark::DoNotOptimize(cxnew.data());
  }
}

void register_all() {
  struct Shape {
    const char *what;
    int32_t d, n, k;
    bool mixture, literal, per_set;
  };
  const std::vector<Shape> shapes =
      bench::quick()
          ? std::vector<Shape>{{"mixture", 32, 2000, 64, true, true, true},
                               {"uniform", 32, 2000, 64, false, false, false},
                               {"colours", 3, 20000, 16, true, true, false}}
          : std::vector<Shape>{{"uniform", 128, 100000, 256, false, true, true},
                               {"mixture", 128, 100000, 256, true, false, true},
                               {"colours", 3, 1000000, 16, true, true, false},
                               {"superpixels", 5, 60000, 384, true, true, false},
                               {"mixture", 3, 100000, 256, true, false, false},
                               {"mixture", 4, 100000, 128, true, false, false},
                               {"mixture", 8, 100000, 48, true, false, false},
                               {"mixture", 8, 100000, 64, true, false, false},
                               {"uniform", 8, 100000, 256, false, false, false},
                               {"uniform", 16, 100000, 16, false, false, false},
                               {"uniform", 16, 100000, 64, false, false, false},
                               {"uniform", 24, 100000, 24, false, false, false},
                               {"mixture", 64, 100000, 64, true, false, false},
                               {"uniform", 128, 200, 256, false, false, false},
                               {"mixture", 128, 10000, 1024, true, false, false}};
  auto plugin = std::make_shared<mexhost::Plugin>(testing_support::plugin_path("centroidpass"));
  const simd::Isa best = simd::best();
  for (const Shape &s : shapes) {
    const std::shared_ptr<Data> data = make_data(s.d, s.n, s.k, s.mixture);
    const std::string name = std::string(s.what) + " d=" + std::to_string(s.d) +
                             " k=" + std::to_string(s.k) + " n=" + std::to_string(s.n);
    bench::pair(
        name + ": exact kernel",
        [data, best](benchmark::State &state) { step_side(state, *data, best, Path::exact); },
        [data, best](benchmark::State &state) { step_side(state, *data, best, Path::by_shape); });
    if (s.per_set) {
      const simd::IsaList built = simd::built();
      for (int i = 0; i < built.count; ++i) {
        const simd::Isa isa = built.isa[i];
        if (!simd::runs(isa) || isa == simd::Isa::scalar) continue;
        bench::pair(
            name + " [" + simd::name(isa) + "]: exact kernel vs filter",
            [data, isa](benchmark::State &state) { step_side(state, *data, isa, Path::exact); },
            [data, isa](benchmark::State &state) { step_side(state, *data, isa, Path::filter); });
      }
    }
    if (s.literal) {
      auto x = std::shared_ptr<mxArray>(mexhost::real(s.d, s.n, data->X).release(),
                                        mexhost::ArrayDeleter());
      auto cx = std::shared_ptr<mxArray>(mexhost::real(s.d, s.k, data->CX).release(),
                                         mexhost::ArrayDeleter());
      bench::pair(
          name + ": literal loops", [data](benchmark::State &state) { literal_side(state, *data); },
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
    }
  }
}

const int registered = bench::at_start(register_all);

}  // namespace
