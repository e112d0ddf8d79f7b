// zudir against the literal two passes, side by side, on 10^7 elements
// (10^5 under --quick). Each case first checks that both give the same bits.
#include "mexhost.hpp"
#include "plugin_path.hpp"
#include "side_by_side.hpp"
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

// One benchmark case: the data, an optional argument v and an optional centre c, each with a flag
// saying whether it is passed, and how many outputs to request.
struct Case {
  std::string name;
  std::vector<double> data;
  bool has_v;
  double v;
  bool has_c;
  double c;
  int32_t nlhs;
};

// memcmp compares the raw bits, which is stricter than ==: -0.0 and 0.0 count as different, and
// two NaNs match only when their bit patterns are identical.
bool same(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void add(std::shared_ptr<mexhost::Plugin> plugin, std::shared_ptr<const Case> c) {
  // The arrays are owned by shared_ptrs that free them with mxDestroyArray. The plug-in lambda
  // captures those shared_ptrs, so the raw pointers held in inputs stay valid after add returns.
  auto mtx = std::shared_ptr<mxArray>(
      mexhost::real(static_cast<int32_t>(c->data.size()), 1, c->data).release(), mxDestroyArray);
  auto v = std::shared_ptr<mxArray>(mexhost::scalar(c->v).release(), mxDestroyArray);
  auto centre = std::shared_ptr<mxArray>(mexhost::scalar(c->c).release(), mxDestroyArray);
  std::vector<const mxArray *> inputs{mtx.get()};
  // Arguments are positional, so v is passed whenever the centre is, even when has_v is false.
  if (c->has_v || c->has_c) inputs.push_back(v.get());
  if (c->has_c) inputs.push_back(centre.get());
  const int32_t n = static_cast<int32_t>(c->data.size());

  // Same bits, or no timing at all.
  const zudir_literal::Result lit =
      zudir_literal::run(c->data.data(), n, c->has_v, c->v, c->has_c, c->c, c->nlhs);
  const mexhost::CallResult ours = plugin->call(c->nlhs, inputs);
  // A failure on either side, any printed line from either side, or any differing bits ends the
  // whole run. Centres are compared only when two outputs are requested.
  if (lit.failed || ours.failed || !lit.lines.empty() || !ours.lines.empty() ||
      !same(mexhost::values(ours.outputs[0].get()), lit.counts) ||
      (c->nlhs >= 2 && !same(mexhost::values(ours.outputs[1].get()), lit.centres))) {
    std::fprintf(stderr, "%s: the plug-in and the literal loops differ\n", c->name.c_str());
    std::exit(1);
  }
  std::printf("%s: %d bins, same bits\n", c->name.c_str(), lit.nbins);

  bench::pair(
      c->name,
      [c, n](benchmark::State &state) {
        for (auto _ : state) {
          zudir_literal::Result r =
              zudir_literal::run(c->data.data(), n, c->has_v, c->v, c->has_c, c->c, c->nlhs);
          benchmark::DoNotOptimize(r.counts.data());
        }
      },
      [plugin, mtx, v, centre, inputs, c](benchmark::State &state) {
        for (auto _ : state) {
          mexhost::CallResult r = plugin->call(c->nlhs, inputs);
          benchmark::DoNotOptimize(r.outputs.data());
        }
      });
}

void register_all() {
  auto plugin = std::make_shared<mexhost::Plugin>(testing_support::plugin_path("zudir"));
  const size_t n = bench::quick() ? 100000 : 10000000;
  const std::string size = bench::quick() ? "1e5" : "1e7";

  // A fixed seed feeds all four generators in the order below, so every run times the same data.
  // Reordering these fills changes the data.
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> uniform(-3.0, 5.0);
  std::normal_distribution<double> normal(100.0, 15.0);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<double> uniform_data(n), normal_data(n), byte_data(n), smooth_data(n);
  for (double &x : uniform_data) x = uniform(rng);
  for (double &x : normal_data) x = normal(rng);
  for (double &x : byte_data) x = byte(rng);
  // Image-like: intensities 0..255 varying slowly along the columns, so long
  // runs of elements fall in the same bin.
  for (size_t i = 0; i < n; ++i)
    smooth_data[i] = std::round(127.5 + 120 * std::sin(static_cast<double>(i) * 1e-4) +
                                7 * std::sin(static_cast<double>(i) * 0.013));

  // The fields are, in order: name, data, has_v, v, has_c, c, nlhs. Only the normal case requests
  // two outputs, so it is the only one whose centres are checked.
  const Case cases[] = {
      {"uniform " + size + ", 101 bins, mean centre", uniform_data, false, 0, false, 0, 1},
      {"uniform " + size + ", 101 bins, centre 0", uniform_data, true, 101, true, 0.0, 1},
      {"normal " + size + ", 101 bins, centre 100, 2 out", normal_data, true, 101, true, 100.0,
       2},
      {"uniform " + size + ", width 0.08, mean centre", uniform_data, true, -0.08, false, 0, 1},
      {"bytes " + size + ", 101 bins, mean centre", byte_data, false, 0, false, 0, 1},
      {"smooth bytes " + size + ", 101 bins, mean centre", smooth_data, false, 0, false, 0, 1},
  };
  // Each case is copied into its own shared object that the timing lambdas keep, so every case
  // holds its own copy of its n-element data vector.
  for (const Case &c : cases) add(plugin, std::make_shared<const Case>(c));
}

const int registered = bench::at_start(register_all);

}  // namespace
