// perf_limits: each plug-in against the physical limit of its work, side by
// side in one run, at 1e7 and 1e8 elements (--quick: 1e5 and 1e6), for the
// performance report (scripts/perf.sh). One line per case on standard
// output, in the columns of results.tsv:
//
//   plugin series case size alternative alt_min alt_median ours_min ours_median
//   repetitions
//
// where the "alternative" is the limit, so alternative / ours is the share of
// the limit the plug-in reaches:
//
//   valspan       a call, against one streaming read of the array (a sum);
//   zudir         a call (101 bins), against two streaming reads: its grid
//                 needs the data's range before it can count;
//   lutwarp       the mapping (the kernel every call runs, into a result that
//                 is already in memory), against a copy of the same size (a
//                 streaming read and a streaming write), and against the
//                 divider's throughput, one division per element; also at
//                 1e5 elements, which stay in the caches, to show what its
//                 arithmetic costs where memory costs little;
//   centroidpass  a call, against the arithmetic peak of its exact form
//                 (subtract, multiply, add per point-centre-coordinate step,
//                 from registers) and of a filter's fused multiply-add.
//
// Plug-ins are called through the embedded host from the build's folder;
// those not built are left out. The limits run on the widest instruction set
// this machine runs. Each side is timed in repetitions that alternate which
// side goes first (7, or 5 when a call takes more than 0.3 s, 3 above 2 s),
// short calls repeated within a repetition. The copy and the mapping are
// checked afterwards (the copy equal to its source, the mapping to the
// literal loop, bit for bit); a mismatch fails the run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "limits.hpp"
#include "lutwarp_core.hpp"
#include "lutwarp_literal.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "stream_sum.hpp"

namespace {

using Clock = std::chrono::steady_clock;
volatile double g_sink;  // keeps the limits' results alive

double seconds(const std::function<void()> &f, int calls) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return std::chrono::duration<double>(Clock::now() - t0).count() / calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::string tens(int64_t n) {
  int e = 0;
  int64_t c = n;
  while (c >= 10 && c % 10 == 0) {
    c /= 10;
    ++e;
  }
  return c == 1 ? "1e" + std::to_string(e) : std::to_string(n);
}

// Times both sides and prints the case's line.
void race(const char *plugin, const std::string &series, const std::string &label,
          int64_t size, const std::string &limit, const std::function<void()> &alt,
          const std::function<void()> &ours) {
  const double alt_once = seconds(alt, 1), ours_once = seconds(ours, 1);
  const double slowest = std::max(alt_once, ours_once);
  const int reps = slowest > 2 ? 3 : slowest > 0.3 ? 5 : 7;
  auto calls_for = [](double once) {
    return std::max(1, static_cast<int>(0.05 / std::max(once, 1e-7)));
  };
  const int alt_calls = calls_for(alt_once), ours_calls = calls_for(ours_once);
  std::vector<double> a, o;
  for (int r = 0; r < reps; ++r) {
    if (r % 2 == 0) {
      a.push_back(seconds(alt, alt_calls));
      o.push_back(seconds(ours, ours_calls));
    } else {
      o.push_back(seconds(ours, ours_calls));
      a.push_back(seconds(alt, alt_calls));
    }
  }
  std::printf("%s\t%s\t%s\t%lld\t%s\t%.6e\t%.6e\t%.6e\t%.6e\t%d\n", plugin,
              series.c_str(), label.c_str(), static_cast<long long>(size), limit.c_str(),
              *std::min_element(a.begin(), a.end()), median(a),
              *std::min_element(o.begin(), o.end()), median(o), reps);
  std::fflush(stdout);
  std::fprintf(stderr, "%s %s: %s %.4g s, %s %.4g s (median): %.2f of the limit\n",
               plugin, label.c_str(), limit.c_str(), median(a), plugin, median(o),
               median(a) / median(o));
}

// Intensities in [1, 256), as the report's images.
void fill(double *p, int64_t n, uint64_t seed) {
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int64_t k = 0; k < n; ++k) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    p[k] = 1.0 + 255.0 * static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
}

// A result buffer, used as the vector it replaces.
struct Out {
  double *p;
  double *data() const { return p; }
};

std::unique_ptr<mexhost::Plugin> load(const char *name) {
  const std::string path = testing_support::plugin_path(name);
  if (!std::ifstream(path)) {
    std::fprintf(stderr, "perf_limits: no %s built, its cases left out\n", name);
    return nullptr;
  }
  return std::make_unique<mexhost::Plugin>(path);
}

// Runs the limit `f` of the widest set for `rounds` rounds.
template <class F>
limits::Work widest(F f, int64_t rounds) {
  return simd::dispatch(simd::best(), [&](auto isa) { return f(isa, rounds); });
}

}  // namespace

int main(int argc, char **argv) {
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
  }
  // 1e5 elements (0.8 MB) stay in the caches: there the limits show what the
  // arithmetic costs with little memory traffic, for lutwarp only.
  const std::vector<int64_t> sizes =
      quick ? std::vector<int64_t>{100000, 1000000}
            : std::vector<int64_t>{100000, 10000000, 100000000};
  const int64_t in_cache = quick ? 0 : 100000;
  const std::string set = simd::name(simd::best());
  std::unique_ptr<mexhost::Plugin> valspan = load("valspan"), zudir = load("zudir"),
                                   centroidpass = load("centroidpass");
  std::vector<double> lut(256);
  for (int i = 0; i < 256; ++i) lut[i] = 255.0 * std::pow(i / 255.0, 0.45);

  for (const int64_t n : sizes) {
    const std::string label =
        tens(n) + (n == in_cache ? " elements (in cache)" : " elements");
    mexhost::Array x = mexhost::real(1000, static_cast<int32_t>(n / 1000));
    double *data = mxGetPr(x.get());
    fill(data, n, static_cast<uint64_t>(n));
    const mxArray *in = x.get();
    if (valspan && n != in_cache)
      race(
          "valspan", "limit: valspan vs one streaming read", label, n,
          "one streaming read (" + set + " sum)",
          [&] { g_sink = stream_sum::sum(data, n); }, [&] { valspan->call(2, {in}); });
    if (zudir && n != in_cache)
      race(
          "zudir", "limit: zudir vs two streaming reads", label + ", 101 bins", n,
          "two streaming reads (" + set + " sums)",
          [&] { g_sink = stream_sum::sum(data, n) + stream_sum::sum(data, n); },
          [&] { zudir->call(1, {in}); });
    {
      // The result as a call gets it: from the host, like the image (so the
      // two are placed alike: a result 16 bytes off the image's page offset
      // would make its stores and the image's loads alias), and written once
      // before any timing.
      mexhost::Array result = mexhost::real(1000, static_cast<int32_t>(n / 1000));
      const Out out{mxGetPr(result.get())};
      std::memset(out.data(), 0, sizeof(double) * static_cast<size_t>(n));
      const lutwarp::Table t{lut.data(), 256, 0.0, 1.0};
      auto map = [&] {
        lutwarp::map(data, out.data(), static_cast<int32_t>(n), t, false);
      };
      race(
          "lutwarp", "limit: lutwarp mapping vs a copy", label + ", 256 entries", n,
          "a copy (" + set + " loads and stores)",
          [&] {
            simd::dispatch(simd::best(), [&](auto isa) {
              limits::copy<isa.value>(data, out.data(), n);
            });
          },
          map);
      const int64_t per_round =
          widest([](auto isa, int64_t r) { return limits::divisions<isa.value>(r); }, 1)
              .steps;
      simd::dispatch(simd::best(),
                     [&](auto isa) { limits::copy<isa.value>(data, out.data(), n); });
      std::vector<double> want(static_cast<size_t>(n));
      lutwarp_literal::apply_lut(data, want.data(), static_cast<int32_t>(n), lut.data(),
                                 256, 0.0, 1.0, 0, [](const char *) {});
      if (std::memcmp(out.data(), data, sizeof(double) * static_cast<size_t>(n)) != 0) {
        std::fprintf(stderr, "perf_limits: the copy differs from its source\n");
        return 1;
      }
      map();
      if (std::memcmp(out.data(), want.data(), sizeof(double) * static_cast<size_t>(n)) !=
          0) {
        std::fprintf(stderr, "perf_limits: the mapping differs from the literal loop\n");
        return 1;
      }
      race(
          "lutwarp", "limit: lutwarp mapping vs the divider", label + ", 256 entries", n,
          "one division per element (" + set + ", from registers)",
          [&] {
            g_sink = widest([](auto isa,
                               int64_t r) { return limits::divisions<isa.value>(r); },
                            n / per_round)
                         .sink;
          },
          map);
    }
  }

  if (centroidpass) {
    struct Shape {
      int32_t d, k, n;
    };
    const std::vector<Shape> shapes =
        quick ? std::vector<Shape>{{32, 64, 1000}}
              : std::vector<Shape>{{128, 256, 100000}, {128, 256, 1000000}};
    for (const Shape &s : shapes) {
      mexhost::Array X = mexhost::real(s.d, s.n);
      fill(mxGetPr(X.get()), int64_t{s.d} * s.n, 7);
      std::vector<double> centres(mxGetPr(X.get()),
                                  mxGetPr(X.get()) + int64_t{s.d} * s.k);
      mexhost::Array CX = mexhost::real(s.d, s.k, centres);
      const int64_t steps = int64_t{s.d} * s.k * s.n;
      const int64_t elements = int64_t{s.d} * s.n;
      const std::string label = "d=" + std::to_string(s.d) + " k=" + std::to_string(s.k) +
                                " n=" + tens(s.n) + " (" + tens(elements) + " elements)";
      const mxArray *px = X.get(), *pc = CX.get();
      auto call = [&] { centroidpass->call(2, {px, pc}); };
      const int64_t exact_round =
          widest([](auto isa, int64_t r) { return limits::exact<isa.value>(r); }, 1)
              .steps;
      race(
          "centroidpass", "limit: centroidpass vs the exact form's peak", label, elements,
          "d*k*n subtract-multiply-adds at the peak (" + set + ", from registers)",
          [&] {
            g_sink =
                widest([](auto isa, int64_t r) { return limits::exact<isa.value>(r); },
                       steps / exact_round)
                    .sink;
          },
          call);
      const int64_t fused_round =
          widest([](auto isa, int64_t r) { return limits::fused<isa.value>(r); }, 1)
              .steps;
      race(
          "centroidpass", "limit: centroidpass vs the fused peak", label, elements,
          "d*k*n fused multiply-adds at the peak (" + set + ", from registers)",
          [&] {
            g_sink =
                widest([](auto isa, int64_t r) { return limits::fused<isa.value>(r); },
                       steps / fused_round)
                    .sink;
          },
          call);
    }
  }
  return 0;
}
