// zudir through the embedded host: the documented calls worked by hand, the
// checks and their order, the outputs asked for, the bin limit, allocation
// failures, the choices made for input outside the contract, and a
// differential run against the literal two passes.
#include "mexhost.hpp"
#include "plugin_test.hpp"
#include "zudir_literal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

std::vector<double> counts_of(const CallResult &r) { return mexhost::values(r.outputs.at(0).get()); }
std::vector<double> centres_of(const CallResult &r) {
  return mexhost::values(r.outputs.at(1).get());
}

// Centres as the documented running sum: f, then each one the previous plus w.
std::vector<double> running(double f, double w, int nbins) {
  std::vector<double> c(static_cast<size_t>(nbins));
  c[0] = f;
  for (int j = 1; j < nbins; ++j) c[j] = c[j - 1] + w;
  return c;
}

std::string warning(double x, double f, double w, int nbins) {
  return zudir_literal::format_line("ZUDIR warning: value %f outside of range [%f,%f]", x,
                                    f - 0.5 * w, f + (nbins - 0.5) * w);
}

// --- The documented calls, worked by hand -----------------------------------

struct Worked {
  const char *call;
  std::vector<double> mtx;
  std::vector<double> args;  // NBINS_OR_BINSIZE, then BIN_CENTER, as given
  std::vector<double> counts;
  std::vector<double> centres;
};

TEST_F(Zudir, DocumentedBinWidthCalls) {
  // Each grid by hand: k = ceil((c - lo - 0.49999 w) / w), f = c - k w,
  // nbins = ceil((hi - f - 0.49999 w) / w) + 1; all these centres are exact.
  const Worked cases[] = {
      // c = 2: k = ceil(0.50001) = 1, f = 1, nbins = ceil(1.50001) + 1 = 3
      {"zudir([1 2 3], -1)", {1, 2, 3}, {-1}, {1, 1, 1}, {1, 2, 3}},
      // c = 2: k = ceil(1.50001) = 2, f = 1, nbins = ceil(3.50001) + 1 = 5
      {"zudir([1 2 3], -0.5)", {1, 2, 3}, {-0.5}, {1, 0, 1, 0, 1}, {1, 1.5, 2, 2.5, 3}},
      // c = 2.5: k = ceil(1.00001) = 2, f = 0.5, nbins = ceil(3.00001) + 1 = 5;
      // 1 lies on the border of bins 0 and 1 and goes up
      {"zudir([1 2 3 4], -1)", {1, 2, 3, 4}, {-1}, {0, 1, 1, 1, 1}, {0.5, 1.5, 2.5, 3.5, 4.5}},
      // k = ceil(-0.24999) = 0, f = 0.25, nbins = ceil(9.25001) + 1 = 11
      {"zudir([0 10], -1, 0.25)",
       {0, 10},
       {-1, 0.25},
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
       {0.25, 1.25, 2.25, 3.25, 4.25, 5.25, 6.25, 7.25, 8.25, 9.25, 10.25}},
      // k = ceil(-0.49999) = 0, f = 5, nbins = 0 + 1
      {"zudir(5, -1)", {5}, {-1}, {1}, {5}},
  };
  for (const Worked &w : cases) {
    SCOPED_TRACE(w.call);
    Array mtx = mexhost::real(1, static_cast<int32_t>(w.mtx.size()), w.mtx);
    std::vector<Array> args;
    std::vector<const mxArray *> in{mtx.get()};
    for (double a : w.args) {
      args.push_back(mexhost::scalar(a));
      in.push_back(args.back().get());
    }
    const CallResult r = call(2, in);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()),
              (std::vector<int32_t>{1, static_cast<int32_t>(w.counts.size())}));
    EXPECT_TRUE(same_bits(counts_of(r), w.counts));
    EXPECT_TRUE(same_bits(centres_of(r), w.centres));
  }
}

TEST_F(Zudir, DocumentedBinCountCentreBelowTheData) {
  // zudir([0 10], 10, 0): first width 10/9.99998, k = ceil(-0.5) = 0, no
  // low-side correction; r = 9 and 9.50001 < 10, so w = 10/9.49999; the
  // final k is ceil(-0.49999) = 0, f = 0.
  Array mtx = mexhost::row({0, 10});
  Array v = mexhost::scalar(10);
  Array c = mexhost::scalar(0);
  const CallResult r = call(2, {mtx.get(), v.get(), c.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(r.lines.empty());
  EXPECT_TRUE(same_bits(counts_of(r), {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  const double w = 10 / 9.49999;
  EXPECT_TRUE(same_bits(centres_of(r), running(0.0, w, 10)));
  EXPECT_NEAR(centres_of(r)[1], 1.0526, 1e-4);
  EXPECT_NEAR(centres_of(r)[9], 9.4737, 1e-4);
}

TEST_F(Zudir, DocumentedBinCountCentreFarAboveTheData) {
  // zudir([0 10], 10, 100): first width 10/9.99998; k = ceil(99.4998) = 100;
  // no low-side correction; r = 10 - 100 - 1 = -91 and the bin centred 91
  // widths below 100 ends near 9.4998 < 10, so w = (10 - 100)/(-91 + 0.49999);
  // final k = ceil(100/w - 0.49999) = ceil(100.0556) = 101, f = 100 - 101 w.
  Array mtx = mexhost::row({0, 10});
  Array v = mexhost::scalar(10);
  Array c = mexhost::scalar(100);
  const CallResult r = call(2, {mtx.get(), v.get(), c.get()});
  ASSERT_FALSE(r.failed) << r.error;
  const double w = (10.0 - 100.0) / (-91 + 0.49999);
  const double f = 100.0 - 101 * w;
  EXPECT_NEAR(w, 0.99448, 1e-5);
  EXPECT_NEAR(f, -0.44198, 1e-5);
  EXPECT_TRUE(same_bits(counts_of(r), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(same_bits(centres_of(r), running(f, w, 10)));
  EXPECT_EQ(r.lines, std::vector<std::string>{warning(10, f, w, 10)});
  EXPECT_EQ(r.lines[0].rfind("ZUDIR warning: value 10.000000 outside of range [-0.93", 0), 0u)
      << r.lines[0];
}

TEST_F(Zudir, DefaultIs101BinsAroundTheMean) {
  Array mtx = mexhost::real(3, 4, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8});
  for (int32_t nlhs : {0, 1, 2}) {
    SCOPED_TRACE(nlhs);
    const CallResult r = call(nlhs, {mtx.get()});
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), nlhs < 2 ? 1u : 2u);
    for (const Array &out : r.outputs)
      EXPECT_EQ(mexhost::dims(out.get()), (std::vector<int32_t>{1, 101}));
    double total = 0;
    for (double n : counts_of(r)) total += n;
    EXPECT_EQ(total, 12);
    EXPECT_TRUE(r.lines.empty());
  }
}

TEST_F(Zudir, BinCountIsRoundedWithHalvesUp) {
  Array mtx = mexhost::row({2, 7, 1, 8, 2, 8});
  struct Case {
    double v;
    int32_t nbins;
  };
  for (const Case &c : {Case{2.5, 3}, Case{2.49, 2}, Case{0.5, 1}, Case{1, 1}, Case{7.2, 7},
                        Case{20000, 20000}, Case{20000.4, 20000}}) {
    SCOPED_TRACE(c.v);
    Array v = mexhost::scalar(c.v);
    const CallResult r = call(2, {mtx.get(), v.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{1, c.nbins}));
    EXPECT_EQ(mexhost::dims(r.outputs[1].get()), (std::vector<int32_t>{1, c.nbins}));
    double total = 0;
    for (double n : counts_of(r)) total += n;
    EXPECT_EQ(total, 6);
    EXPECT_TRUE(r.lines.empty());
  }
}

TEST_F(Zudir, OneOutputCreatesOnlyTheCounts) {
  Array mtx = mexhost::row({1, 2, 3});
  Array v = mexhost::scalar(-1);
  const CallResult one = call(1, {mtx.get(), v.get()});
  ASSERT_FALSE(one.failed) << one.error;
  EXPECT_EQ(one.outputs.size(), 1u);
  EXPECT_TRUE(same_bits(counts_of(one), {1, 1, 1}));
  // With one output the second creation must not even be attempted: a host
  // that refuses every creation after the first still succeeds.
  const CallResult refused = call(1, {mtx.get(), v.get()}, {mexhost::ErrorExit::exception, 1});
  EXPECT_FALSE(refused.failed) << refused.error;
}

TEST_F(Zudir, MatrixReadInStorageOrderLikeItsColumns) {
  const std::vector<double> values{0.5, -2, 7.25, 3, 3, 11};
  Array matrix = mexhost::real(2, 3, values);
  Array column = mexhost::real(6, 1, values);
  for (double v : {101.0, 4.0, -0.75}) {
    SCOPED_TRACE(v);
    Array nb = mexhost::scalar(v);
    const CallResult a = call(2, {matrix.get(), nb.get()});
    const CallResult b = call(2, {column.get(), nb.get()});
    ASSERT_FALSE(a.failed || b.failed);
    EXPECT_TRUE(same_bits(counts_of(a), counts_of(b)));
    EXPECT_TRUE(same_bits(centres_of(a), centres_of(b)));
  }
}

TEST_F(Zudir, InputsPastTheThirdAreIgnored) {
  Array mtx = mexhost::row({0, 10});
  Array v = mexhost::scalar(10);
  Array c = mexhost::scalar(0);
  Array junk = mexhost::chars("junk");
  const CallResult a = call(2, {mtx.get(), v.get(), c.get(), junk.get()});
  const CallResult b = call(2, {mtx.get(), v.get(), c.get()});
  ASSERT_FALSE(a.failed) << a.error;
  EXPECT_TRUE(same_bits(counts_of(a), counts_of(b)));
  EXPECT_TRUE(same_bits(centres_of(a), centres_of(b)));
}

// --- Checks and their order ------------------------------------------------------

TEST_F(Zudir, ChecksReportTheFirstFailureInOrder) {
  Array good = mexhost::row({1, 2, 3});
  Array one = mexhost::scalar(3);
  Array chars = mexhost::chars("ab");
  Array single = mexhost::single(1, 1, {3});
  Array int32 = mexhost::int32(1, 1, {3});
  Array logical = mexhost::logical(1, 1, {1});
  Array complex = mexhost::complex(1, 1, {3}, {1});
  Array sparse = mexhost::sparse(1, 1, {3});
  Array pair = mexhost::row({1, 2});
  Array empty = mexhost::real(0, 0);
  Array zero = mexhost::scalar(0);

  struct Case {
    const char *what;
    std::vector<const mxArray *> in;
    const char *message;
  };
  const char *mtx_msg = "MTX arg must be a real non-sparse matrix.";
  const char *centre_class = "BIN_CENTER arg must be a real scalar.";
  const char *centre_size = "BIN_CENTER must be a real scalar.";
  const char *bins_class = "NBINS_OR_BINSIZE arg must be a real scalar.";
  const char *bins_size = "NBINS_OR_BINSIZE must be a real scalar.";
  const Case cases[] = {
      {"no input", {}, "requires at least 1 argument."},
      {"MTX chars", {chars.get()}, mtx_msg},
      {"MTX single", {single.get()}, mtx_msg},
      {"MTX int32", {int32.get()}, mtx_msg},
      {"MTX logical", {logical.get()}, mtx_msg},
      {"MTX complex", {complex.get()}, mtx_msg},
      {"MTX sparse", {sparse.get()}, mtx_msg},
      {"MTX before the others", {sparse.get(), chars.get(), chars.get()}, mtx_msg},
      {"centre chars", {good.get(), one.get(), chars.get()}, centre_class},
      {"centre single", {good.get(), one.get(), single.get()}, centre_class},
      {"centre complex", {good.get(), one.get(), complex.get()}, centre_class},
      {"centre sparse", {good.get(), one.get(), sparse.get()}, centre_class},
      {"centre two elements", {good.get(), one.get(), pair.get()}, centre_size},
      {"centre empty", {good.get(), one.get(), empty.get()}, centre_size},
      {"bins int32", {good.get(), int32.get()}, bins_class},
      {"bins logical", {good.get(), logical.get()}, bins_class},
      {"bins complex", {good.get(), complex.get(), one.get()}, bins_class},
      {"bins sparse", {good.get(), sparse.get()}, bins_class},
      {"bins two elements", {good.get(), pair.get(), one.get()}, bins_size},
      {"bins empty", {good.get(), empty.get()}, bins_size},
      {"third before second (class)", {good.get(), chars.get(), single.get()}, centre_class},
      {"third before second (size)", {good.get(), chars.get(), pair.get()}, centre_size},
      {"third size before second size", {good.get(), empty.get(), pair.get()}, centre_size},
      {"classes before the bin count", {good.get(), zero.get(), chars.get()}, centre_class},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(1, c.in, c.message);
  }
}

TEST_F(Zudir, BinCountBelowOneHalfFails) {
  Array mtx = mexhost::row({1, 5});
  for (double v : {0.0, 0.4, 0.49999, -0.0}) {
    SCOPED_TRACE(v);
    Array nb = mexhost::scalar(v);
    expect_error(2, {mtx.get(), nb.get()}, "NBINS must be greater than zero.");
    Array c = mexhost::scalar(3);
    expect_error(2, {mtx.get(), nb.get(), c.get()}, "NBINS must be greater than zero.");
  }
}

TEST_F(Zudir, BinLimitPrintsTheCountThenFails) {
  struct Case {
    const char *what;
    std::vector<double> mtx;
    double v;
    const char *line;
  };
  const Case cases[] = {
      {"20001 bins", {0, 1}, 20001, "nbins: 20001,  MAXBINS: 20000"},
      {"20000.5 rounds up", {0, 1}, 20000.5, "nbins: 20001,  MAXBINS: 20000"},
      // c = 0.5, w = 1e-5: k = 50000, f = 0, nbins = ceil(99999.50001) + 1
      {"width 0.00001 over [0 1]", {0, 1}, -0.00001, "nbins: 100001,  MAXBINS: 20000"},
      // c = 0, w = 0.5: k = ceil(19999.50001) = 20000, f = -10000,
      // nbins = ceil(39999.50001) + 1 = 40001
      {"width mode, one value", {-10000, 10000}, -0.5, "nbins: 40001,  MAXBINS: 20000"},
      {"largest 32-bit count", {0, 1}, 2147483647.0, "nbins: 2147483647,  MAXBINS: 20000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Array mtx = mexhost::real(1, static_cast<int32_t>(c.mtx.size()), c.mtx);
    Array nb = mexhost::scalar(c.v);
    const CallResult r = call(2, {mtx.get(), nb.get()});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Number of histo bins has exceeded maximum");
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line});
    EXPECT_EQ(r.console, std::string(c.line) + "\n");
  }
}

class ZudirExit : public Zudir, public ::testing::WithParamInterface<mexhost::ErrorExit> {};

TEST_P(ZudirExit, AllocationFailuresAreReported) {
  Array mtx = mexhost::row({1, 2, 3});
  Array v = mexhost::scalar(-1);
  struct Case {
    int32_t nlhs;
    int fail_at;
  };
  for (const Case &c : {Case{1, 0}, Case{2, 0}, Case{2, 1}}) {
    SCOPED_TRACE(c.nlhs * 10 + c.fail_at);
    const CallResult r = call(c.nlhs, {mtx.get(), v.get()}, {GetParam(), c.fail_at});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Error allocating result matrix");
    EXPECT_TRUE(r.lines.empty());
  }
  // Errors before any creation leave nothing behind either.
  Array bad = mexhost::chars("x");
  const CallResult r = call(2, {mtx.get(), v.get(), bad.get()}, {GetParam(), -1});
  EXPECT_EQ(r.error, "BIN_CENTER arg must be a real scalar.");
}

INSTANTIATE_TEST_SUITE_P(Exits, ZudirExit,
                         ::testing::Values(mexhost::ErrorExit::exception,
                                           mexhost::ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<mexhost::ErrorExit> &p) {
                           return p.param == mexhost::ErrorExit::longjmp ? "LongJmp"
                                                                         : "Exception";
                         });

// --- Warnings ----------------------------------------------------------------------

TEST_F(Zudir, OneWarningPerElementOutsideInElementOrder) {
  // The grid of zudir([0 10], 10, 100) (see above), where 10 lies above the
  // last bin; NaN and infinite elements are outside too.
  const std::vector<double> data{10, 0, kNaN, 5, -kInf, 10, kInf, 3, 10};
  Array mtx = mexhost::real(3, 3, data);
  Array v = mexhost::scalar(10);
  Array c = mexhost::scalar(100);
  const CallResult r = call(1, {mtx.get(), v.get(), c.get()});
  ASSERT_FALSE(r.failed) << r.error;
  const double w = (10.0 - 100.0) / (-91 + 0.49999);
  const double f = 100.0 - 101 * w;
  // 0 in bin 0; (5 - f)/w + 0.5 = 5.97: bin 5; (3 - f)/w + 0.5 = 3.96: bin 3
  EXPECT_TRUE(same_bits(counts_of(r), {1, 0, 0, 1, 0, 1, 0, 0, 0, 0}));
  std::vector<std::string> expected;
  for (double x : {10.0, kNaN, -kInf, 10.0, kInf, 10.0}) expected.push_back(warning(x, f, w, 10));
  EXPECT_EQ(r.lines, expected);
  EXPECT_EQ(r.lines[1].rfind("ZUDIR warning: value nan outside of range", 0), 0u) << r.lines[1];
  EXPECT_EQ(r.lines[2].rfind("ZUDIR warning: value -inf outside of range", 0), 0u) << r.lines[2];
}

// --- Input outside the contract ---------------------------------------------

TEST_F(Zudir, MatrixWithoutUsableElementsFails) {
  Array centre = mexhost::chars("not even checked");
  struct Case {
    const char *what;
    Array mtx;
    const char *message;
  };
  Case cases[] = {
      {"0 x 0", mexhost::real(0, 0), "MTX arg must not be empty."},
      {"1 x 0", mexhost::real(1, 0), "MTX arg must not be empty."},
      {"0 x 5", mexhost::real(0, 5), "MTX arg must not be empty."},
      {"2^31 elements", mexhost::huge(65536, 32768), "MTX arg has too many elements."},
      {"all NaN", mexhost::row({kNaN, kNaN}), "MTX arg has no finite element."},
      {"only infinities", mexhost::row({kInf, -kInf, kNaN}), "MTX arg has no finite element."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_error(2, {c.mtx.get()}, c.message);
    // These come with MTX, before the other inputs are looked at.
    expect_error(2, {c.mtx.get(), centre.get(), centre.get()}, c.message);
  }
}

TEST_F(Zudir, NonFiniteElementsAreLeftOutOfTheFitAndReported) {
  // The finite elements are [1 2 3]: mean 2, width 1 gives the grid of
  // zudir([1 2 3], -1), bins centred 1, 2, 3 with edges 0.5 and 3.5.
  struct Case {
    const char *what;
    std::vector<double> mtx;
  };
  const Case cases[] = {
      {"NaN first", {kNaN, 1, 2, 3}},
      {"infinities around", {-kInf, 1, kInf, 2, 3, kNaN}},
      {"NaN last", {1, 2, 3, kNaN}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Array mtx = mexhost::real(1, static_cast<int32_t>(c.mtx.size()), c.mtx);
    Array v = mexhost::scalar(-1);
    const CallResult r = call(2, {mtx.get(), v.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(same_bits(counts_of(r), {1, 1, 1}));
    EXPECT_TRUE(same_bits(centres_of(r), {1, 2, 3}));
    std::vector<std::string> expected;
    for (double x : c.mtx)
      if (!std::isfinite(x)) expected.push_back(warning(x, 1, 1, 3));
    EXPECT_EQ(r.lines, expected);
  }
}

TEST_F(Zudir, AllElementsEqualInBinCountModeGiveUnitBinsFromTheValue) {
  // First width 0 becomes 1: k = ceil((c - lo - 0.5)/1) = 0 with c = lo, no
  // correction applies, the final k is ceil(-0.49999) = 0 and f = c.
  struct Case {
    const char *what;
    std::vector<double> mtx;
    std::vector<double> args;
    std::vector<double> counts;
    std::vector<double> centres;
  };
  std::vector<double> default_counts(101, 0.0), default_centres(101);
  default_counts[0] = 1;
  for (int j = 0; j < 101; ++j) default_centres[j] = 7 + j;
  const Case cases[] = {
      {"three fives, 4 bins", {5, 5, 5}, {4}, {3, 0, 0, 0}, {5, 6, 7, 8}},
      {"one element, default", {7}, {}, default_counts, default_centres},
      // c = 3: k = ceil(-2.5) = -2; no correction (4.50001 < 5; r = 5);
      // final k = ceil(-2.49999) = -2, f = 3 + 2 = 5
      {"centre below", {5, 5}, {4, 3}, {2, 0, 0, 0}, {5, 6, 7, 8}},
      {"one bin", {-2.5, -2.5}, {1}, {2}, {-2.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Array mtx = mexhost::real(1, static_cast<int32_t>(c.mtx.size()), c.mtx);
    std::vector<Array> args;
    std::vector<const mxArray *> in{mtx.get()};
    for (double a : c.args) {
      args.push_back(mexhost::scalar(a));
      in.push_back(args.back().get());
    }
    const CallResult r = call(2, in);
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(same_bits(counts_of(r), c.counts));
    EXPECT_TRUE(same_bits(centres_of(r), c.centres));
  }
}

TEST_F(Zudir, CentreAtTheTopBecomesTheLastBinsCentre) {
  // zudir([0 10], 10, 10): the first placement gives k = ceil(9.49998) = 10,
  // no bin at or above c. With c the last bin's centre (k = 9) the low side
  // applies (10 - 9.50001 > 0): w = 10/9.49999, f = 10 - 9 w.
  {
    Array mtx = mexhost::row({0, 10});
    Array v = mexhost::scalar(10);
    Array c = mexhost::scalar(10);
    const CallResult r = call(2, {mtx.get(), v.get(), c.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.lines.empty());
    const double w = 10 / 9.49999;
    EXPECT_TRUE(same_bits(counts_of(r), {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_TRUE(same_bits(centres_of(r), running(10 - 9 * w, w, 10)));
  }
  // One bin and a centre between the midpoint and the top: the bin is
  // centred on c and reaches below lo: w = (7 - 0)/0.49999.
  {
    Array mtx = mexhost::row({0, 10, 4});
    Array v = mexhost::scalar(1);
    Array c = mexhost::scalar(7);
    const CallResult r = call(2, {mtx.get(), v.get(), c.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.lines.empty());
    EXPECT_TRUE(same_bits(counts_of(r), {3}));
    EXPECT_TRUE(same_bits(centres_of(r), {7}));
  }
  // A mean drawn to the maximum by data massed there: every element counted,
  // the top ones in the last bin.
  {
    std::vector<double> data(1000, 10.0);
    data[0] = 0;
    data[1] = 9.75;
    Array mtx = mexhost::real(1000, 1, data);
    Array v = mexhost::scalar(10);
    const CallResult r = call(2, {mtx.get(), v.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(r.lines.empty());
    const std::vector<double> counts = counts_of(r);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[9], 999);
    const std::vector<double> centres = centres_of(r);
    EXPECT_NEAR(centres[9], (998 * 10.0 + 9.75) / 1000, 1e-9);
    EXPECT_GT(centres[1] - centres[0], 0);
  }
}

TEST_F(Zudir, NonFiniteOrHugeArgumentsFail) {
  Array mtx = mexhost::row({0, 1});
  struct Case {
    const char *what;
    std::vector<double> args;
    const char *message;
    const char *line;  // console line, or null
  };
  const char *limit = "Number of histo bins has exceeded maximum";
  const char *clamped = "nbins: 2147483647,  MAXBINS: 20000";
  const Case cases[] = {
      {"NaN centre", {10, kNaN}, "BIN_CENTER must be finite.", nullptr},
      {"infinite centre", {-1, kInf}, "BIN_CENTER must be finite.", nullptr},
      {"-Inf centre", {-1, -kInf}, "BIN_CENTER must be finite.", nullptr},
      {"centre before bins", {kNaN, kNaN}, "BIN_CENTER must be finite.", nullptr},
      {"NaN bins", {kNaN}, "NBINS_OR_BINSIZE must not be NaN.", nullptr},
      {"NaN bins with centre", {kNaN, 0.5}, "NBINS_OR_BINSIZE must not be NaN.", nullptr},
      {"infinite width", {-kInf}, "BINSIZE must be finite.", nullptr},
      {"infinitely many bins", {kInf}, limit, clamped},
      {"3e9 bins", {3e9}, limit, clamped},
      {"2147483647.5 bins", {2147483647.5}, limit, clamped},
      {"width 1e-12", {-1e-12}, limit, clamped},
      {"smallest width", {-5e-324}, limit, clamped},
      {"width 1e-300 far centre", {-1e-300, 1e10}, limit, clamped},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Array> args;
    std::vector<const mxArray *> in{mtx.get()};
    for (double a : c.args) {
      args.push_back(mexhost::scalar(a));
      in.push_back(args.back().get());
    }
    const CallResult r = call(1, in);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

TEST_F(Zudir, GridsBeyondDoublePrecisionFail) {
  const char *message = "Cannot fit the bin grid: values out of range.";
  struct Case {
    const char *what;
    std::vector<double> mtx;
    std::vector<double> args;
  };
  const Case cases[] = {
      {"span overflows, bin count", {-1e308, 1e308}, {}},
      {"span overflows, width", {-1e308, 1e308}, {-1e300}},
      {"mean overflows", {1e308, 1e308, 1e308}, {-1}},
      {"centre too far, count", {-1e308, 0}, {10, 1e308}},
      {"centre too far, width", {-1e308}, {-1, 1e308}},
      // w = 1.3, c = 3e15: k = 2307692307692307, and k w rounds to 3e15 - 1,
      // so f = 1 > 0.65: no bin would hold 0 (ceil(-1.26922) + 1 = 0 bins)
      {"grid lands past the data: 0 bins", {0}, {-1.3, 3e15}},
      // c = 6e15: f = 2, -1 bins
      {"grid lands past the data: -1 bins", {0}, {-1.3, 6e15}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Array mtx = mexhost::real(1, static_cast<int32_t>(c.mtx.size()), c.mtx);
    std::vector<Array> args;
    std::vector<const mxArray *> in{mtx.get()};
    for (double a : c.args) {
      args.push_back(mexhost::scalar(a));
      in.push_back(args.back().get());
    }
    const CallResult r = call(2, in);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, message);
    EXPECT_TRUE(r.lines.empty());
  }
}

// --- Against the literal two passes -------------------------------------------

struct Random {
  std::mt19937_64 rng{0x5eed2d1};
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
};

// Data of several kinds: spread reals, integers with many ties, values on a
// grid of halves (often on bin borders), signed zeros among them, a few
// large magnitudes.
std::vector<double> random_data(Random &rnd, int n) {
  std::vector<double> d(static_cast<size_t>(n));
  const int kind = rnd.below(5);
  const double scale = std::pow(10.0, rnd.below(7) - 3);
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
      default:
        x = std::normal_distribution<double>(shift, scale)(rnd.rng);
        break;
    }
  }
  return d;
}

TEST_F(Zudir, MatchesTheLiteralPassesBitForBit) {
  Random rnd;
  int compared = 0, with_warnings = 0, runs = 600;
  for (int run = 0; run < runs; ++run) {
    // Small matrices, and some large enough for the wider kernels.
    const int size_class = rnd.below(20);
    const int n = size_class == 0   ? 16384 + rnd.below(30000)
                  : size_class < 5 ? 1 + rnd.below(5000)
                                   : 1 + rnd.below(70);
    const std::vector<double> data = random_data(rnd, n);
    const int form = rnd.below(6);  // which arguments, and how
    const bool has_v = form != 0;
    const bool has_c = form >= 3;
    double v = 0;
    if (has_v) {
      double lo = data[0], hi = data[0];
      for (double x : data) lo = std::min(lo, x), hi = std::max(hi, x);
      const double span = hi > lo ? hi - lo : 1.0;
      switch (rnd.below(3)) {
        case 0:
          v = rnd.uniform(0.5, 300);
          break;
        case 1:
          v = 1 + rnd.below(40);
          break;
        default:
          v = -span / rnd.uniform(0.7, 150);
          break;
      }
    }
    double c = 0;
    if (has_c) {
      const double lo = *std::min_element(data.begin(), data.end());
      const double hi = *std::max_element(data.begin(), data.end());
      switch (rnd.below(4)) {
        case 0:
          c = data[static_cast<size_t>(rnd.below(n))];
          break;
        case 1:
          c = lo + (hi - lo) * rnd.uniform(-0.5, 1.5);
          break;
        case 2:
          c = rnd.uniform(-1000, 1000);
          break;
        default:
          c = lo + (hi - lo) * rnd.uniform(0, 1);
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
      EXPECT_EQ(r.error, lit.error);
      continue;
    }
    if (!lit.lines.empty()) ++with_warnings;
    ASSERT_TRUE(same_bits(counts_of(r), lit.counts));
    if (nlhs >= 2) {
      ASSERT_TRUE(same_bits(centres_of(r), lit.centres));
    }
  }
  // The generator must mostly stay inside the contract, and reach warnings.
  EXPECT_GT(compared, runs * 8 / 10);
  EXPECT_GT(with_warnings, 10);
}

}  // namespace
