// zudir through the embedded host, for what the case tables cannot hold:
// array creations the host refuses (under both exits), a 2^31-element MTX,
// the line feeds of the console lines, and random calls compared bit for bit
// with the literal two passes. The documented calls, the messages and the
// order of the checks are in tests/cases/zudir.json.
#include "mexhost.hpp"
#include "plugin_test.hpp"
#include "zudir_literal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::Array;
using mexhost::CallResult;
using testing_support::same_bits;

constexpr char kZudir[] = "zudir";
using Zudir = testing_support::PluginTest<kZudir>;

class ZudirExit : public Zudir, public ::testing::WithParamInterface<mexhost::ErrorExit> {};

TEST_P(ZudirExit, RefusedCreationsFailTheCall) {
  Array mtx = mexhost::row({1, 2, 3});
  Array v = mexhost::scalar(-1);
  struct Case {
    int32_t nlhs;
    int fail_at;  // the creation refused, counted from 0
  };
  for (const Case &c : {Case{1, 0}, Case{2, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.nlhs * 10 + c.fail_at);
    const CallResult r = call(c.nlhs, {mtx.get(), v.get()}, {GetParam(), c.fail_at});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Error allocating result matrix");
    EXPECT_TRUE(r.lines.empty());
  }
  // With one output the second creation is never asked for.
  const CallResult one = call(1, {mtx.get(), v.get()}, {GetParam(), 1});
  ASSERT_FALSE(one.failed) << one.error;
  EXPECT_TRUE(same_bits(mexhost::values(one.outputs.at(0).get()), {1, 1, 1}));
}

TEST_P(ZudirExit, HugeMatrixFailsAfterTheOtherInputs) {
  Array huge = mexhost::huge(65536, 32768);  // 2^31 elements, never read
  Array v = mexhost::scalar(10);
  Array chars = mexhost::chars("c");
  struct Case {
    std::vector<const mxArray *> in;
    const char *message;
  };
  const Case cases[] = {
      {{huge.get()}, "MTX arg must have fewer than 2^31 elements."},
      {{huge.get(), v.get(), v.get()}, "MTX arg must have fewer than 2^31 elements."},
      {{huge.get(), v.get(), chars.get()}, "BIN_CENTER arg must be a real scalar."},
      {{huge.get(), chars.get()}, "NBINS_OR_BINSIZE arg must be a real scalar."},
  };
  for (const Case &c : cases) {
    const CallResult r = call(2, c.in, {GetParam(), -1});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message);
    EXPECT_TRUE(r.lines.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, ZudirExit,
                         ::testing::Values(mexhost::ErrorExit::exception,
                                           mexhost::ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<mexhost::ErrorExit> &p) {
                           return p.param == mexhost::ErrorExit::longjmp ? "LongJmp"
                                                                         : "Exception";
                         });

TEST_F(Zudir, ConsoleLinesEndWithALineFeed) {
  Array wide = mexhost::row({0, 1});
  Array many = mexhost::scalar(20001);
  const CallResult limit = call(1, {wide.get(), many.get()});
  EXPECT_EQ(limit.console, "nbins: 20001,  MAXBINS: 20000\n");
  // The grid of zudir([0 10], 10, 100) leaves 10 above its last bin.
  Array mtx = mexhost::row({10, 0, 10});
  Array v = mexhost::scalar(10);
  Array c = mexhost::scalar(100);
  const CallResult warned = call(1, {mtx.get(), v.get(), c.get()});
  const std::string line = "ZUDIR warning: value 10.000000 outside of range [-0.939215,9.005535]\n";
  EXPECT_EQ(warned.console, line + line);
}

// --- Against the literal two passes -------------------------------------------

struct Random {
  std::mt19937_64 rng{0x5eed2d1};
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

// Data of several kinds: spread reals, integers with many ties, values on a
// grid of halves (often on bin borders), signed zeros among them, a normal
// spread, and (kind 5) magnitudes near the top of the double range.
std::vector<double> random_data(Random &rnd, int n, int &kind) {
  std::vector<double> d(static_cast<size_t>(n));
  kind = rnd.below(6);
  const double scale = kind == 5 ? std::pow(10.0, 300 + rnd.below(9)) : std::pow(10.0, rnd.below(7) - 3);
  const double shift = rnd.uniform(-5, 5) * scale;
  for (double &x : d) {
    switch (kind) {
      case 0:
        x = shift + scale * rnd.uniform(-1, 1);
        break;
      case 1:
        x = static_cast<double>(rnd.below(256));
        break;
      case 2:
        x = 0.5 * (rnd.below(41) - 20);
        break;
      case 3:
        x = rnd.below(3) == 0 ? (rnd.below(2) ? 0.0 : -0.0) : rnd.uniform(-2, 2);
        break;
      case 4:
        x = std::normal_distribution<double>(shift, scale)(rnd.rng);
        break;
      default:
        x = scale * rnd.uniform(-1, 1);
        break;
    }
  }
  return d;
}

TEST_F(Zudir, MatchesTheLiteralPassesBitForBit) {
  Random rnd;
  int compared = 0, with_warnings = 0, failed = 0;
  const int runs = 800;
  for (int run = 0; run < runs; ++run) {
    // Mostly small matrices, some past a few blocks and lines.
    const int size_class = rnd.below(20);
    const int n = size_class == 0 ? 16384 + rnd.below(30000)
                  : size_class < 5 ? 1 + rnd.below(5000)
                                   : 1 + rnd.below(70);
    int kind;
    const std::vector<double> data = random_data(rnd, n, kind);
    const double lo = *std::min_element(data.begin(), data.end());
    const double hi = *std::max_element(data.begin(), data.end());
    const int form = rnd.below(6);  // which arguments, and how
    const bool has_v = form != 0;
    const bool has_c = form >= 3;
    double v = 0;
    if (has_v) {
      const double span = hi > lo ? hi - lo : 1.0;
      switch (rnd.below(5)) {
        case 0:
          v = rnd.uniform(0.5, 300);
          break;
        case 1:
          v = 1 + rnd.below(40);
          break;
        case 2:  // around the bin limit
          v = rnd.below(2) ? rnd.uniform(19999, 20002) : -span / rnd.uniform(19990, 20010);
          break;
        default:
          v = -(std::isfinite(span) ? span : hi) / rnd.uniform(0.7, 150);
          break;
      }
    }
    double c = 0;
    if (has_c) {
      // Near the top of the double range, a centre far from the data makes
      // some of the grid's differences leave it.
      switch (kind == 5 && rnd.below(2) ? 5 : rnd.below(5)) {
        case 0:
          c = data[static_cast<size_t>(rnd.below(n))];
          break;
        case 1:
          c = lo + (hi - lo) * rnd.uniform(-0.5, 1.5);
          break;
        case 2:
          c = rnd.uniform(-1000, 1000);
          break;
        case 3:  // far from the data, near the end of the double range
          c = (rnd.below(2) ? -1 : 1) * rnd.uniform(0.5, 1.79) * 1e308;
          break;
        case 4:
          c = lo + (hi - lo) * rnd.uniform(0, 1);
          break;
        default:  // so far below that hi - c is beyond the double range, c - lo not
          c = -(std::numeric_limits<double>::max() - std::fabs(hi) * rnd.uniform(0, 0.9));
          break;
      }
    }
    const int32_t nlhs = 1 + rnd.below(2);
    const zudir_literal::Result lit = zudir_literal::run(data.data(), n, has_v, v, has_c, c, nlhs);
    if (!lit.defined) continue;

    Array mtx = mexhost::real(n, 1, data);
    Array vv = mexhost::scalar(v);
    Array cc = mexhost::scalar(c);
    std::vector<const mxArray *> in{mtx.get()};
    if (has_v) in.push_back(vv.get());
    if (has_c) in.push_back(cc.get());
    const CallResult r = call(nlhs, in);
    SCOPED_TRACE(::testing::Message() << "run " << run << ": n " << n << " v " << v << " c "
                                      << c << " nlhs " << nlhs);
    ++compared;
    ASSERT_EQ(r.failed, lit.failed) << r.error;
    EXPECT_EQ(r.lines, lit.lines);
    if (lit.failed) {
      ++failed;
      EXPECT_EQ(r.error, lit.error);
      continue;
    }
    if (!lit.lines.empty()) ++with_warnings;
    ASSERT_TRUE(same_bits(mexhost::values(r.outputs.at(0).get()), lit.counts));
    if (nlhs >= 2) {
      ASSERT_TRUE(same_bits(mexhost::values(r.outputs.at(1).get()), lit.centres));
    }
  }
  // The generator must mostly stay inside the contract, and reach warnings
  // and failures.
  EXPECT_GT(compared, runs * 7 / 10);
  EXPECT_GT(with_warnings, 10);
  EXPECT_GT(failed, 2);
}

}  // namespace
