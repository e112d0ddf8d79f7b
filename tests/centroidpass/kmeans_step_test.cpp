// Differential tests of the step's kernels against the literal loops, on
// every instruction set this CPU offers, each forced in turn.
#include "kmeans_step.hpp"
#include "literal_step.hpp"
#include "plugin_test.hpp"
#include "simd_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::same_bits;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// When two NaNs meet in a sum, which one comes out is the hardware's choice
// of operand; any NaN is then as right as another. Every other value,
// zeros included, is compared by its bits.
std::vector<double> one_nan(std::vector<double> v) {
  for (double &x : v)
    if (std::isnan(x)) x = kNaN;
  return v;
}

enum class Values {
  ties,     // small integers: many equal distances
  spread,   // uniform doubles
  specials  // small integers with NaN, +-Inf, +-0 and overflowing magnitudes
};

struct Case {
  int32_t d, n, k;
  Values values;
  uint64_t seed;
};

std::string describe(const Case &c) {
  return "d=" + std::to_string(c.d) + " n=" + std::to_string(c.n) + " k=" +
         std::to_string(c.k) + " values=" + std::to_string(static_cast<int>(c.values)) +
         " seed=" + std::to_string(c.seed);
}

struct Data {
  std::vector<double> X, CX;
};

Data make_data(const Case &c) {
  std::mt19937_64 rng(c.seed);
  std::uniform_int_distribution<int> small(-2, 2);
  std::uniform_real_distribution<double> uniform(-10.0, 10.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Rare enough that most points still have some finite distances.
  const double special_rate = 0.3 / (c.d + 1);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e200, -1e200, 1e-170};
  auto draw = [&]() -> double {
    switch (c.values) {
      case Values::ties:
        return small(rng);
      case Values::spread:
        return uniform(rng);
      case Values::specials:
        if (unit(rng) < special_rate) return specials[rng() % 8];
        return small(rng);
    }
    return 0.0;
  };
  Data data;
  data.X.resize(static_cast<size_t>(c.d) * c.n);
  for (double &x : data.X) x = draw();
  data.CX.resize(static_cast<size_t>(c.d) * c.k);
  for (int32_t j = 0; j < c.k; ++j) {
    double *column = data.CX.data() + static_cast<size_t>(j) * c.d;
    const uint64_t pick = rng() % 4;
    if (pick == 0 && j > 0) {
      // A copy of an earlier centre: it can never win.
      const double *earlier = data.CX.data() + static_cast<size_t>(rng() % j) * c.d;
      std::copy(earlier, earlier + c.d, column);
    } else if (pick == 1 && c.n > 0) {
      // A copy of a point: a distance of exactly zero.
      const double *point = data.X.data() + static_cast<size_t>(rng() % c.n) * c.d;
      std::copy(point, point + c.d, column);
    } else {
      for (int32_t r = 0; r < c.d; ++r) column[r] = draw();
    }
  }
  return data;
}

struct Result {
  std::vector<double> cxnew;
  double ssd = 0.0;
  std::vector<double> counts;
};

Result run_literal(const Case &c, const Data &data) {
  Result out;
  out.cxnew.assign(static_cast<size_t>(c.d) * c.k, 1.0);  // the step zeroes it
  out.counts.assign(static_cast<size_t>(c.k), 0.0);
  literal::centroidpass_step(data.X.data(), data.CX.data(), c.d, c.n, c.k, out.cxnew.data(),
                             &out.ssd, out.counts.data());
  return out;
}

Result run_step(simd::Level level, const Case &c, const Data &data) {
  Result out;
  out.cxnew.assign(static_cast<size_t>(c.d) * c.k, 0.0);
  out.counts.assign(static_cast<size_t>(c.k), 0.0);
  std::vector<double> scratch(centroidpass::scratch_doubles());
  const centroidpass::Problem problem{data.X.data(), data.CX.data(), c.d, c.n, c.k};
  centroidpass::step(level, problem, out.cxnew.data(), &out.ssd, out.counts.data(),
                     scratch.data());
  return out;
}

class KmeansStep : public ::testing::TestWithParam<simd::Level> {
 protected:
  void SetUp() override {
    if (!simd::available(GetParam()))
      GTEST_SKIP() << simd::name(GetParam()) << " is not available on this CPU";
  }

  void expect_same(const Case &c) {
    const Data data = make_data(c);
    const Result want = run_literal(c, data);
    const Result got = run_step(GetParam(), c, data);
    EXPECT_TRUE(same_bits({got.ssd}, {want.ssd})) << describe(c);
    EXPECT_TRUE(same_bits(one_nan(got.cxnew), one_nan(want.cxnew))) << describe(c);
    EXPECT_TRUE(same_bits(got.counts, want.counts)) << describe(c);
  }
};

// Every block shape a small problem can take: vector tails of one to four
// point vectors, centre groups with and without a remainder, few rows.
TEST_P(KmeansStep, SmallShapesMatchTheLiteralLoops) {
  uint64_t seed = 1;
  for (int32_t d : {0, 1, 2, 3, 4, 5, 8})
    for (int32_t k : {1, 2, 3, 4, 5, 7, 9, 17})
      for (int32_t n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 100})
        for (Values v : {Values::ties, Values::spread, Values::specials})
          expect_same({d, n, k, v, seed++});
}

// Rows around and beyond one tile (the running sums kept between tiles),
// centres around and beyond one group of running sums.
TEST_P(KmeansStep, LongPointsMatchTheLiteralLoops) {
  uint64_t seed = 1000;
  for (int32_t d : {31, 64, 127, 128, 129, 255, 256, 257, 511, 512, 513, 1100})
    for (int32_t k : {1, 6, 63, 64, 65, 130})
      for (int32_t n : {9, 33, 70})
        expect_same({d, n, k, d % 2 == 0 ? Values::specials : Values::ties, seed++});
}

// Many points over few centres, as in colour quantisation, with every
// point's distances tied or special.
TEST_P(KmeansStep, ManyPointsMatchTheLiteralLoops) {
  expect_same({3, 5000, 16, Values::specials, 7});
  expect_same({3, 5000, 16, Values::ties, 8});
  expect_same({16, 3001, 40, Values::spread, 9});
}

// Points every distance of which is NaN or too large go to centre 0 with
// the largest finite double, whichever centre index a lane ends at.
TEST_P(KmeansStep, PointsWithNoUsableDistanceGoToCentreZero) {
  // Nine points (more than one vector on every path), two rows, three centres.
  Data data;
  data.X = {kNaN, 0, 1e200, 0, kInf, 1, -kInf, kNaN, 1, 1, 2, 2, 1e300, -1e300, 0, kNaN, 5, 5};
  data.CX = {1, 1, 2, 2, -1e300, 1e300};
  const Case c{2, 9, 3, Values::ties, 0};
  const Result want = run_literal(c, data);
  const Result got = run_step(GetParam(), c, data);
  EXPECT_TRUE(same_bits({got.ssd}, {want.ssd}));
  EXPECT_TRUE(same_bits(one_nan(got.cxnew), one_nan(want.cxnew)));
  EXPECT_TRUE(same_bits(got.counts, want.counts));
  // By hand: points 0, 1, 2, 3, 6 and 7 have no usable distance (centre 0);
  // point 4 sits on centre 0 and point 5 on centre 1; point 8 is nearest
  // centre 1 (9 + 9 = 18). The second largest-double term overflows the
  // total to +Inf.
  EXPECT_TRUE(same_bits(got.counts, {7, 2, 0}));
  EXPECT_TRUE(same_bits({got.ssd}, {kInf}));
  const std::vector<double> centre1 = {(2.0 + 5.0) / 2, (2.0 + 5.0) / 2};
  EXPECT_TRUE(same_bits({got.cxnew[2], got.cxnew[3], got.cxnew[4], got.cxnew[5]},
                        {centre1[0], centre1[1], 0.0, 0.0}));
}

INSTANTIATE_TEST_SUITE_P(Levels, KmeansStep,
                         ::testing::Values(simd::Level::sse2, simd::Level::avx2,
                                           simd::Level::avx512),
                         [](const ::testing::TestParamInfo<simd::Level> &p) {
                           return std::string(simd::name(p.param));
                         });

}  // namespace
