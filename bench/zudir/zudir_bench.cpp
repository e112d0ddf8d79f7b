// zudir side by side. Every "ours" side is a whole call through the embedded
// host (checks, both passes, the outputs), except the kernel cases.
//
//   <data> <n>, ...: the literal two passes against the plug-in, on 10^4
//     and 10^7 elements (10^4 and 10^5 under --quick). Each case first
//     checks that both give the same bits.
//   ... : before vs now: with MEX_BENCH_BEFORE set to the plug-in folder of
//     an earlier build, the same cases with that build's plug-in as the
//     "literal" side (same bits checked first): ratio above 1, now is faster.
//   stream <n>: two streaming reads vs zudir: the "literal" side reads the
//     array twice with the widest vectors (a plain sum, nothing else), as
//     zudir's two passes do, on the performance report's data (values in
//     [1, 256), 101 bins); the ratio is zudir's share of that speed. 10^7
//     and 10^8 elements (10^5 under --quick).
//   kernels <set> <n>: the literal two passes against the two kernels of one
//     instruction set called directly, for each set this machine runs.
//
// ZUDIR_BENCH_ONLY=<text> registers only the cases whose name holds <text>
// (e.g. "before vs now"): unlike --benchmark_filter, the shared main then
// still alternates the two sides of each case from one repetition to the
// next.
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
#include "stream_sum.hpp"
#include "zudir_core.hpp"
#include "zudir_literal.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Shared = std::shared_ptr<mxArray>;

Shared shared(mexhost::Array a) { return Shared(a.release(), mxDestroyArray); }

struct Case {
  std::string name;
  Shared mtx;
  bool has_v;
  double v;
  bool has_c;
  double c;
  int32_t nlhs;

  std::vector<const mxArray *> inputs(Shared &v_arg, Shared &c_arg) const {
    v_arg = shared(mexhost::scalar(v));
    c_arg = shared(mexhost::scalar(c));
    std::vector<const mxArray *> in{mtx.get()};
    if (has_v || has_c) in.push_back(v_arg.get());
    if (has_c) in.push_back(c_arg.get());
    return in;
  }
  const double *data() const { return mxGetPr(mtx.get()); }
  int32_t n() const { return mxGetM(mtx.get()) * mxGetN(mtx.get()); }
};

bool same(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool wanted(const std::string &name) {
  const char *only = std::getenv("ZUDIR_BENCH_ONLY");
  return only == nullptr || name.find(only) != std::string::npos;
}

[[noreturn]] void differ(const std::string &what) {
  std::fprintf(stderr, "%s: the two sides differ\n", what.c_str());
  std::exit(1);
}

// A call's outputs, or an exit when it fails or warns (the cases fit their
// grids to the data).
std::vector<std::vector<double>> outputs_of(const mexhost::Plugin &plugin, int32_t nlhs,
                                            const std::vector<const mxArray *> &in,
                                            const std::string &what) {
  const mexhost::CallResult r = plugin.call(nlhs, in);
  if (r.failed || !r.lines.empty()) differ(what + " (" + r.error + ")");
  std::vector<std::vector<double>> out;
  for (const mexhost::Array &a : r.outputs) out.push_back(mexhost::values(a.get()));
  return out;
}

void time_plugin(benchmark::State &state, const mexhost::Plugin &plugin, int32_t nlhs,
                 const std::vector<const mxArray *> &in) {
  for (auto _ : state) {
    mexhost::CallResult r = plugin.call(nlhs, in);
    benchmark::DoNotOptimize(r.outputs.data());
  }
}

void literal_vs_plugin(std::shared_ptr<mexhost::Plugin> plugin, std::shared_ptr<const Case> c) {
  if (!wanted(c->name)) return;
  Shared v, centre;
  const std::vector<const mxArray *> in = c->inputs(v, centre);
  const zudir_literal::Result lit =
      zudir_literal::run(c->data(), c->n(), c->has_v, c->v, c->has_c, c->c, c->nlhs);
  const auto ours = outputs_of(*plugin, c->nlhs, in, c->name);
  if (lit.failed || !lit.lines.empty() || !same(ours[0], lit.counts) ||
      (c->nlhs >= 2 && !same(ours[1], lit.centres)))
    differ(c->name);
  std::printf("%s: %d bins, same bits\n", c->name.c_str(), lit.nbins);
  bench::pair(
      c->name,
      [c](benchmark::State &state) {
        for (auto _ : state) {
          zudir_literal::Result r =
              zudir_literal::run(c->data(), c->n(), c->has_v, c->v, c->has_c, c->c, c->nlhs);
          benchmark::DoNotOptimize(r.counts.data());
        }
      },
      [plugin, c, v, centre, in](benchmark::State &state) {
        time_plugin(state, *plugin, c->nlhs, in);
      });
}

void before_vs_now(std::shared_ptr<mexhost::Plugin> before, std::shared_ptr<mexhost::Plugin> now,
                   std::shared_ptr<const Case> c) {
  Shared v, centre;
  const std::vector<const mxArray *> in = c->inputs(v, centre);
  const std::string name = c->name + ": before vs now";
  if (!wanted(name)) return;
  if (outputs_of(*before, c->nlhs, in, name) != outputs_of(*now, c->nlhs, in, name)) differ(name);
  bench::pair(
      name,
      [before, c, v, centre, in](benchmark::State &state) {
        time_plugin(state, *before, c->nlhs, in);
      },
      [now, c, v, centre, in](benchmark::State &state) { time_plugin(state, *now, c->nlhs, in); });
}

// The two passes with the kernels of one set, on the grid of the plug-in.
void literal_vs_kernels(simd::Isa isa, std::shared_ptr<const Case> c) {
  const std::string name = std::string("kernels ") + simd::name(isa) + ", " + c->name;
  if (!wanted(name)) return;
  const zudir_literal::Result lit =
      zudir_literal::run(c->data(), c->n(), c->has_v, c->v, c->has_c, c->c, 1);
  zudir::Grid g;
  g.w = lit.w;
  g.f = lit.f;
  g.nbins = lit.nbins;
  auto passes = [c, g, isa]() {
    const zudir::Scan s = zudir::scan(isa, c->data(), c->n(), !c->has_c);
    std::vector<double> counts(static_cast<size_t>(g.nbins), 0.0);
    auto *pairs = reinterpret_cast<zudir::counter_t *>(counts.data());
    int32_t i = 0;
    while ((i = zudir::count_from(isa, c->data(), i, c->n(), g.f, g.w, g.nbins, pairs)) < c->n())
      ++i;
    zudir::finish_counts(counts.data(), g.nbins);
    counts.push_back(s.sum + s.lo + s.hi);
    return counts;
  };
  std::vector<double> got = passes();
  got.pop_back();
  if (!same(got, lit.counts)) differ(c->name + " with the " + simd::name(isa) + " kernels");
  bench::pair(
      name,
      [c](benchmark::State &state) {
        for (auto _ : state) {
          zudir_literal::Result r =
              zudir_literal::run(c->data(), c->n(), c->has_v, c->v, c->has_c, c->c, 1);
          benchmark::DoNotOptimize(r.counts.data());
        }
      },
      [passes](benchmark::State &state) {
        for (auto _ : state) {
          std::vector<double> r = passes();
          benchmark::DoNotOptimize(r.data());
        }
      });
}

// The performance report's data: n values in [1, 256), 1000 rows.
Shared report_data(int32_t n, uint64_t seed) {
  mexhost::Array a = mexhost::real(1000, n / 1000);
  double *p = mxGetPr(a.get());
  uint64_t s = seed;
  for (int32_t k = 0; k < n; ++k) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[k] = 1.0 + 255.0 * static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
  return shared(std::move(a));
}

void stream_vs_plugin(std::shared_ptr<mexhost::Plugin> plugin, int32_t n, const char *size) {
  const simd::Isa widest = simd::best();
  const std::string name = std::string("stream ") + size + ": two " + simd::name(widest) + " reads vs zudir";
  if (!wanted(name)) return;
  const Shared mtx = report_data(n, 7);
  const std::vector<const mxArray *> in{mtx.get()};
  outputs_of(*plugin, 1, in, "stream");
  bench::pair(
      name, [mtx, n](benchmark::State &state) {
        const double *x = mxGetPr(mtx.get());
        for (auto _ : state) {
          benchmark::DoNotOptimize(stream_sum::sum(x, n));
          benchmark::DoNotOptimize(stream_sum::sum(x, n));
        }
      },
      [plugin, mtx, in](benchmark::State &state) { time_plugin(state, *plugin, 1, in); });
}

void register_all() {
  auto plugin = std::make_shared<mexhost::Plugin>(testing_support::plugin_path("zudir"));
  std::shared_ptr<mexhost::Plugin> before;
  if (const char *dir = std::getenv("MEX_BENCH_BEFORE")) {
    const std::string path = std::string(dir) + "/zudir" + MEX_PLUGIN_SUFFIX;
    before = std::make_shared<mexhost::Plugin>(path);
    std::printf("before: %s\n", path.c_str());
  }

  std::vector<std::shared_ptr<const Case>> cases;
  std::shared_ptr<const Case> kernel_case;  // uniform data, the larger size
  const bool quick = bench::quick();
  for (const int32_t n : {10000, quick ? 100000 : 10000000}) {
    const std::string size = n == 10000 ? "1e4" : quick ? "1e5" : "1e7";
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> uniform(-3.0, 5.0);
    std::normal_distribution<double> normal(100.0, 15.0);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<double> uniform_data(n), normal_data(n), byte_data(n), smooth_data(n);
    for (double &x : uniform_data) x = uniform(rng);
    for (double &x : normal_data) x = normal(rng);
    for (double &x : byte_data) x = byte(rng);
    // Image-like: intensities 0..255 varying slowly along the columns, so
    // long runs of elements fall in the same bin.
    for (int32_t i = 0; i < n; ++i)
      smooth_data[i] = std::round(127.5 + 120 * std::sin(static_cast<double>(i) * 1e-4) +
                                  7 * std::sin(static_cast<double>(i) * 0.013));
    auto column = [n](const std::vector<double> &d) { return shared(mexhost::real(n, 1, d)); };
    const Shared u = column(uniform_data), no = column(normal_data), by = column(byte_data),
                 sm = column(smooth_data);
    const Case table[] = {
        {"uniform " + size + ", 101 bins, mean centre", u, false, 0, false, 0, 1},
        {"uniform " + size + ", 101 bins, centre 0", u, true, 101, true, 0.0, 1},
        {"normal " + size + ", 101 bins, centre 100, 2 out", no, true, 101, true, 100.0, 2},
        {"uniform " + size + ", width 0.08, mean centre", u, true, -0.08, false, 0, 1},
        {"bytes " + size + ", 101 bins, mean centre", by, false, 0, false, 0, 1},
        {"smooth bytes " + size + ", 101 bins, mean centre", sm, false, 0, false, 0, 1},
    };
    for (const Case &c : table) cases.push_back(std::make_shared<const Case>(c));
    kernel_case = cases[cases.size() - 6];
  }

  for (const auto &c : cases) literal_vs_plugin(plugin, c);
  if (before)
    for (const auto &c : cases) before_vs_now(before, plugin, c);
  if (quick) {
    stream_vs_plugin(plugin, 100000, "1e5");
  } else {
    stream_vs_plugin(plugin, 10000000, "1e7");
    stream_vs_plugin(plugin, 100000000, "1e8");
  }
  const simd::IsaList sets = simd::built();
  for (int k = 0; k < sets.count; ++k)
    if (simd::runs(sets.isa[k])) literal_vs_kernels(sets.isa[k], kernel_case);
}

const int registered = bench::at_start(register_all);

}  // namespace
