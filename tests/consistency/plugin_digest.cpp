// Runs every plug-in built on a fixed set of calls and writes one line per
// call: the case name and a 64-bit hash of what came back (failure flag,
// error text, console output, and the dimensions and bits of every output).
// Every build writes its own list; scripts/compare_digests.sh then checks
// that the Linux, Windows x86-64 and Windows i386 builds agree bit for bit.
//
// Usage: plugin_digest OUTPUT_FILE
#include "mexhost.hpp"
#include "plugin_path.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <limits>
#include <string>
#include <vector>

namespace {

// Deterministic data on every platform: a 64-bit LCG, the top 53 bits as
// the fraction.
class Numbers {
 public:
  explicit Numbers(uint64_t seed) : state_(seed) {}
  double uniform() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state_ >> 11) * (1.0 / 9007199254740992.0);
  }
  double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int32_t below(int32_t n) { return static_cast<int32_t>(uniform() * n); }

 private:
  uint64_t state_;
};

// Values in [lo, hi) with NaN, infinities and signed zeros mixed in when
// `special` is set.
std::vector<double> data(Numbers &rng, size_t count, double lo, double hi, bool special) {
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0};
  std::vector<double> v(count);
  for (double &x : v) {
    x = rng.between(lo, hi);
    if (special && rng.uniform() < 0.02) x = specials[rng.below(5)];
  }
  return v;
}

class Hash {
 public:
  void bytes(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
      h_ ^= b[i];
      h_ *= 1099511628211ull;
    }
  }
  void text(const std::string &s) {
    const uint64_t n = s.size();
    bytes(&n, sizeof n);
    bytes(s.data(), s.size());
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

struct Case {
  std::string name;
  int32_t nlhs;
  std::vector<mexhost::Array> inputs;
};

template <class... Inputs>
Case make_case(std::string name, int32_t nlhs, Inputs &&...inputs) {
  Case c{std::move(name), nlhs, {}};
  (c.inputs.push_back(std::forward<Inputs>(inputs)), ...);
  return c;
}

std::vector<Case> valspan_cases() {
  Numbers rng(1);
  std::vector<Case> cases;
  cases.push_back(make_case("257x39 with specials", 2,
                            mexhost::real(257, 39, data(rng, 257 * 39, -1e3, 1e3, true))));
  cases.push_back(make_case("1x1000", 2, mexhost::real(1, 1000, data(rng, 1000, -1, 1, false))));
  cases.push_back(make_case("-0 alone", 1, mexhost::scalar(-0.0)));
  return cases;
}

std::vector<Case> centroidpass_cases() {
  Numbers rng(2);
  std::vector<Case> cases;
  const int32_t n = 1000, k = 5;
  for (int32_t d : {1, 3, 7}) {
    const auto points = static_cast<size_t>(d) * n, centres = static_cast<size_t>(d) * k;
    // Drawn in separate statements: the order in which a call's arguments
    // are evaluated differs between compilers.
    const std::vector<double> x = data(rng, points, -10, 10, false);
    const std::vector<double> cx = data(rng, centres, -10, 10, false);
    cases.push_back(make_case("d=" + std::to_string(d) + " n=1000 k=5", 2,
                              mexhost::real(d, n, x), mexhost::real(d, k, cx)));
  }
  return cases;
}

std::vector<Case> zudir_cases() {
  Numbers rng(3);
  const std::vector<double> mtx = data(rng, 100 * 50, -3, 7, false);
  std::vector<Case> cases;
  cases.push_back(make_case("defaults", 2, mexhost::real(100, 50, mtx)));
  cases.push_back(make_case("17 bins", 2, mexhost::real(100, 50, mtx), mexhost::scalar(17)));
  cases.push_back(make_case("width 0.25 centre 0.1", 2, mexhost::real(100, 50, mtx),
                            mexhost::scalar(-0.25), mexhost::scalar(0.1)));
  return cases;
}

std::vector<Case> lutwarp_cases() {
  Numbers rng(4);
  const std::vector<double> image = data(rng, 300 * 7, -5, 20, true);
  const std::vector<double> lut = data(rng, 50, -100, 100, false);
  std::vector<Case> cases;
  for (double warnings : {1.0, 0.0})
    cases.push_back(make_case(warnings != 0 ? "warnings on" : "warnings off", 1,
                              mexhost::real(300, 7, image), mexhost::real(1, 50, lut),
                              mexhost::scalar(0.5), mexhost::scalar(0.25),
                              mexhost::scalar(warnings)));
  return cases;
}

std::vector<Case> zonefuse_cases() {
  Numbers rng(5);
  const int32_t regions = 200, nadj = 600;
  std::vector<double> pairs(2 * nadj), similarity(nadj), sizes(regions);
  for (int32_t i = 0; i < nadj; ++i) {
    pairs[i] = 1 + rng.below(regions);
    pairs[nadj + i] = 1 + rng.below(regions);
    similarity[i] = rng.uniform();
  }
  for (double &s : sizes) s = 1 + rng.below(1000);
  std::vector<Case> cases;
  cases.push_back(make_case("200 regions 600 pairs 4 scales", 1, mexhost::real(nadj, 2, pairs),
                            mexhost::real(nadj, 1, similarity), mexhost::scalar(regions),
                            mexhost::row({0, 100, 1000, 1e4}),
                            mexhost::real(regions, 1, sizes)));
  return cases;
}

// The embedded host's own probe plug-in: running sums, double and single.
std::vector<Case> probe_cases() {
  Numbers rng(6);
  std::vector<Case> cases;
  cases.push_back(make_case("sums of 10000 values", 1, mexhost::scalar(10),
                            mexhost::real(1, 10000, data(rng, 10000, -1e6, 1e6, true))));
  cases.push_back(make_case("sums of 10000 small values", 1, mexhost::scalar(10),
                            mexhost::real(1, 10000, data(rng, 10000, 0, 1e-3, false))));
  return cases;
}

std::string hex(uint64_t v) {
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = "0123456789abcdef"[v & 15];
  return s;
}

struct Plugin {
  const char *name;
  std::string path;
  std::vector<Case> (*cases)();
  bool console;  // whether its console output is the same on every build
};

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plugin_digest OUTPUT_FILE\n");
    return 2;
  }
  // zonefuse prints its diagnostics in the Linux build only.
  using testing_support::plugin_path;
  const Plugin plugins[] = {{"probe", PROBE_PATH, probe_cases, true},
                            {"zonefuse", plugin_path("zonefuse"), zonefuse_cases, false},
                            {"centroidpass", plugin_path("centroidpass"), centroidpass_cases, true},
                            {"zudir", plugin_path("zudir"), zudir_cases, true},
                            {"lutwarp", plugin_path("lutwarp"), lutwarp_cases, true},
                            {"valspan", plugin_path("valspan"), valspan_cases, true}};
  std::ofstream out(argv[1], std::ios::binary);  // the same bytes on Windows
  int digests = 0;
  for (const Plugin &p : plugins) {
    if (!std::ifstream(p.path)) continue;  // not built here
    mexhost::Plugin plugin(p.path);
    for (const Case &c : p.cases()) {
      std::vector<const mxArray *> inputs;
      for (const mexhost::Array &a : c.inputs) inputs.push_back(a.get());
      const mexhost::CallResult r = plugin.call(c.nlhs, inputs);
      Hash h;
      h.bytes(&r.failed, sizeof r.failed);
      h.text(r.error);
      if (p.console) h.text(r.console);
      for (const mexhost::Array &o : r.outputs) {
        for (int32_t d : mexhost::dims(o.get())) h.bytes(&d, sizeof d);
        for (double v : mexhost::values(o.get())) h.bytes(&v, sizeof v);
      }
      out << p.name << " / " << c.name << ": " << hex(h.value()) << (r.failed ? " (failed)" : "")
          << "\n";
      ++digests;
    }
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%d digests written to %s\n", digests, argv[1]);
  return 0;
}
