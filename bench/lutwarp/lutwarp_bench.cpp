// lutwarp side by side with the literal loop, on a 256-entry table.
//
// "map" cases time the mapping alone on a result buffer that is reused (the
// literal loop against the kernel apply_lut runs). "call" cases time a whole
// call through the embedded host: the literal side creates its result through
// the host and runs the literal loop, our side calls the plug-in; both pay
// for a fresh result matrix. "before/after" cases (when MEX_BASELINE_DIR
// names a folder holding another build of lutwarp) call that build on the
// "literal" side and this one on ours, at the performance report's sizes, so
// the ratio is the speed-up of this build over that one.
//
// Images: "spread" is uniform over the table's range widened by 5% on each
// side (about one element in eleven extrapolated); "inside" stays within the
// table but for one element beyond each end, so the warnings still appear.
//
// --quick: 1e5 elements instead of 1e7, before/after at 1e5 and 1e6 only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lutwarp_core.hpp"
#include "lutwarp_literal.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"

namespace {

constexpr int32_t kTable = 256;
constexpr double kOrigin = 0.0;
constexpr double kIncrement = 1.0 / 255.0;

struct Data {
  std::vector<double> lut;
  std::vector<double> spread, inside;
  std::vector<double> result;
  mexhost::Array lut_array, origin, increment, on, off, spread_array, inside_array;
  std::vector<mexhost::Array> sized;  // the before/after images
  std::unique_ptr<mexhost::Plugin> plugin, baseline;
};

Data &data() {
  static Data d;
  return d;
}

std::vector<double> spread_image(int32_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> wide(-0.05, 1.05);
  std::vector<double> v(static_cast<size_t>(count));
  for (double &e : v) e = wide(rng);
  return v;
}

void make_data(int32_t count) {
  Data &d = data();
  d.lut.resize(kTable);
  for (int32_t i = 0; i < kTable; ++i) d.lut[i] = 255.0 * std::pow(i / 255.0, 1 / 2.2);
  d.spread = spread_image(count, 5);
  std::mt19937_64 rng(6);
  std::uniform_real_distribution<double> narrow(0.0, 1.0);
  d.inside.resize(static_cast<size_t>(count));
  for (double &v : d.inside) v = narrow(rng);
  d.inside[static_cast<size_t>(count) / 3] = -0.1;
  d.inside[2 * static_cast<size_t>(count) / 3] = 1.1;
  d.result.assign(static_cast<size_t>(count), 0.0);  // touched once, reused
  d.lut_array = mexhost::real(1, kTable, d.lut);
  d.origin = mexhost::scalar(kOrigin);
  d.increment = mexhost::scalar(kIncrement);
  d.on = mexhost::scalar(1);
  d.off = mexhost::scalar(0);
  d.spread_array = mexhost::real(1, count, d.spread);
  d.inside_array = mexhost::real(1, count, d.inside);
  d.plugin = std::make_unique<mexhost::Plugin>(testing_support::plugin_path("lutwarp"));
  if (const char *dir = std::getenv("MEX_BASELINE_DIR"))
    d.baseline = std::make_unique<mexhost::Plugin>(std::string(dir) + "/lutwarp" +
                                                   MEX_PLUGIN_SUFFIX);
}

void literal_map(benchmark::State &s, const std::vector<double> &image,
                 int32_t warnings) {
  Data &d = data();
  int lines = 0;
  for (auto _ : s) {
    lutwarp_literal::apply_lut(
        image.data(), d.result.data(), static_cast<int32_t>(image.size()), d.lut.data(),
        kTable, kOrigin, kIncrement, warnings, [&](const char *) { ++lines; });
    benchmark::DoNotOptimize(d.result.data());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(lines);
}

void our_map(benchmark::State &s, const std::vector<double> &image, int32_t warnings) {
  Data &d = data();
  const lutwarp::Table t{d.lut.data(), kTable, kOrigin, kIncrement};
  for (auto _ : s) {
    const lutwarp::Firsts f =
        lutwarp::map(image.data(), d.result.data(), static_cast<int32_t>(image.size()), t,
                     warnings != 0);
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(d.result.data());
    benchmark::ClobberMemory();
  }
}

void literal_call(benchmark::State &s, const std::vector<double> &image,
                  int32_t warnings) {
  Data &d = data();
  int lines = 0;
  for (auto _ : s) {
    mexhost::Array out(
        mxCreateDoubleMatrix(1, static_cast<int32_t>(image.size()), mxREAL));
    lutwarp_literal::apply_lut(image.data(), mxGetPr(out.get()),
                               static_cast<int32_t>(image.size()), d.lut.data(), kTable,
                               kOrigin, kIncrement, warnings,
                               [&](const char *) { ++lines; });
    benchmark::DoNotOptimize(mxGetPr(out.get()));
  }
  benchmark::DoNotOptimize(lines);
}

void plugin_call(benchmark::State &s, const mexhost::Plugin &plugin, const mxArray *image,
                 const mxArray *warnings) {
  Data &d = data();
  for (auto _ : s) {
    mexhost::CallResult r = plugin.call(
        1, {image, d.lut_array.get(), d.origin.get(), d.increment.get(), warnings});
    if (r.failed) {
      s.SkipWithError(r.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.outputs);
  }
}

void register_all() {
  const int32_t count = bench::quick() ? 100000 : 10000000;
  make_data(count);
  const std::string size = bench::quick() ? "1e5" : "1e7";
  Data &d = data();
  struct Image {
    const char *name;
    const std::vector<double> *values;
    const mxArray *array;
  };
  const Image images[] = {{"spread", &d.spread, d.spread_array.get()},
                          {"inside", &d.inside, d.inside_array.get()}};
  for (const Image &im : images) {
    for (int32_t warnings : {1, 0}) {
      const std::string name = std::string("lutwarp map ") + size + " lut256 " + im.name +
                               (warnings != 0 ? " warnings on" : " warnings off");
      const std::vector<double> *values = im.values;
      bench::pair(
          name,
          [values, warnings](benchmark::State &s) { literal_map(s, *values, warnings); },
          [values, warnings](benchmark::State &s) { our_map(s, *values, warnings); });
    }
  }
  const mexhost::Plugin *plugin = d.plugin.get();
  for (const Image &im : images) {
    for (int32_t warnings : {1, 0}) {
      const std::string name = std::string("lutwarp call ") + size + " lut256 " +
                               im.name +
                               (warnings != 0 ? " warnings on" : " warnings off");
      const std::vector<double> *values = im.values;
      const mxArray *array = im.array;
      const mxArray *w = warnings != 0 ? d.on.get() : d.off.get();
      bench::pair(
          name,
          [values, warnings](benchmark::State &s) { literal_call(s, *values, warnings); },
          [plugin, array, w](benchmark::State &s) { plugin_call(s, *plugin, array, w); });
    }
  }
  if (d.baseline) {
    const mexhost::Plugin *baseline = d.baseline.get();
    const std::vector<int32_t> sizes =
        bench::quick() ? std::vector<int32_t>{100000, 1000000}
                       : std::vector<int32_t>{100000, 1000000, 10000000, 100000000};
    for (int32_t n : sizes) {
      d.sized.push_back(mexhost::real(1, n, spread_image(n, static_cast<uint64_t>(n))));
      const mxArray *image = d.sized.back().get();
      const mxArray *off = d.off.get();
      int e = 0;
      for (int32_t c = n; c >= 10; c /= 10) ++e;
      bench::pair(
          "before/after 1e" + std::to_string(e) +
              ": lutwarp call lut256 spread warnings off",
          [baseline, image, off](benchmark::State &s) {
            plugin_call(s, *baseline, image, off);
          },
          [plugin, image, off](benchmark::State &s) {
            plugin_call(s, *plugin, image, off);
          });
    }
  }
}

const int registered = bench::at_start(register_all);

}  // namespace
