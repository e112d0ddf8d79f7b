// Differential tests of the step against the literal loops: every
// instruction set built here that this machine runs, each on the exact path
// and through the filter, on random data and on data built to break a filter.
#include "centroidpass_core.hpp"
#include "centroidpass_literal.hpp"
#include "hostile_data.hpp"
#include "plugin_test.hpp"
#include "simd/isa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using centroidpass::Path;
using centroidpass::Taken;
using hostile::Data;
using hostile::Kind;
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

Data make_random(int32_t d, int32_t n, int32_t k, Values values, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> small(-2, 2);
  std::uniform_real_distribution<double> uniform(-10.0, 10.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Rare enough that most points still have some finite distances.
  const double special_rate = 0.3 / (d + 1);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e200, -1e200, 1e-170};
  auto draw = [&]() -> double {
    switch (values) {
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
  data.d = d;
  data.n = n;
  data.k = k;
  data.X.resize(static_cast<size_t>(d) * n);
  for (double &x : data.X) x = draw();
  data.CX.resize(static_cast<size_t>(d) * k);
  for (int32_t j = 0; j < k; ++j) {
    double *column = data.CX.data() + static_cast<size_t>(j) * d;
    const uint64_t pick = rng() % 4;
    if (pick == 0 && j > 0) {
      // A copy of an earlier centre: it can never win.
      const double *earlier = data.CX.data() + static_cast<size_t>(rng() % j) * d;
      std::copy(earlier, earlier + d, column);
    } else if (pick == 1 && n > 0) {
      // A copy of a point: a distance of exactly zero.
      const double *point = data.X.data() + static_cast<size_t>(rng() % n) * d;
      std::copy(point, point + d, column);
    } else {
      for (int32_t r = 0; r < d; ++r) column[r] = draw();
    }
  }
  return data;
}

struct Result {
  std::vector<double> cxnew;
  double ssd = 0.0;
  std::vector<double> counts;
  Taken taken;
};

Result run_literal(const Data &data) {
  Result out;
  out.cxnew.assign(static_cast<size_t>(data.d) * data.k, 1.0);  // the step zeroes it
  out.counts.assign(static_cast<size_t>(data.k), 0.0);
  literal::centroidpass_step(data.X.data(), data.CX.data(), data.d, data.n, data.k,
                             out.cxnew.data(), &out.ssd, out.counts.data());
  return out;
}

Result run_step(simd::Isa isa, Path path, const Data &data) {
  Result out;
  out.cxnew.assign(static_cast<size_t>(data.d) * data.k, 0.0);
  out.counts.assign(static_cast<size_t>(data.k), 0.0);
  std::vector<double> scratch(centroidpass::scratch_doubles());
  const centroidpass::Problem problem{data.X.data(), data.CX.data(), data.d, data.n, data.k};
  out.taken = centroidpass::step(isa, path, problem, out.cxnew.data(), &out.ssd,
                                 out.counts.data(), scratch.data());
  return out;
}

std::string describe(const Data &data, const std::string &what) {
  return what + " d=" + std::to_string(data.d) + " n=" + std::to_string(data.n) +
         " k=" + std::to_string(data.k);
}

using Param = std::tuple<simd::Isa, Path>;

class Kernels : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    if (!simd::runs(isa())) GTEST_SKIP() << simd::name(isa()) << " is not run by this machine";
  }
  simd::Isa isa() const { return std::get<0>(GetParam()); }
  Path path() const { return std::get<1>(GetParam()); }

  // Runs the data both ways and compares; returns how the points went.
  Taken expect_same(const Data &data, const std::string &what) {
    const Result want = run_literal(data);
    const Result got = run_step(isa(), path(), data);
    EXPECT_TRUE(same_bits({got.ssd}, {want.ssd})) << describe(data, what);
    EXPECT_TRUE(same_bits(one_nan(got.cxnew), one_nan(want.cxnew))) << describe(data, what);
    if (data.d > 0) {
      EXPECT_TRUE(same_bits(got.counts, want.counts)) << describe(data, what);
    }
    EXPECT_EQ(got.taken.exact + got.taken.filtered, data.n) << describe(data, what);
    if (path() == Path::exact) {
      EXPECT_EQ(got.taken.filtered, 0) << describe(data, what);
    }
    return got.taken;
  }
};

// Every block shape a small problem can take: vector tails of one to four
// point vectors, centre groups with and without a remainder, few rows.
TEST_P(Kernels, SmallShapesMatchTheLiteralLoops) {
  uint64_t seed = 1;
  for (int32_t d : {0, 1, 2, 3, 4, 5, 8})
    for (int32_t k : {1, 2, 3, 4, 5, 7, 9, 17})
      for (int32_t n : {0, 1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 100})
        for (Values v : {Values::ties, Values::spread, Values::specials})
          expect_same(make_random(d, n, k, v, seed++), "random");
}

// Rows around and beyond one tile (the running sums kept between tiles),
// centres around and beyond one group of running sums and of the filter's
// register blocks.
TEST_P(Kernels, LongPointsMatchTheLiteralLoops) {
  uint64_t seed = 1000;
  for (int32_t d : {31, 64, 127, 128, 129, 255, 256, 257, 511, 512, 513, 1100})
    for (int32_t k : {1, 6, 7, 63, 64, 65, 130})
      for (int32_t n : {9, 33, 70})
        expect_same(make_random(d, n, k, d % 2 == 0 ? Values::specials : Values::ties, seed++),
                    "random");
}

// Many points over few centres, as in colour quantisation, with every
// point's distances tied or special; and wider random data.
TEST_P(Kernels, ManyPointsMatchTheLiteralLoops) {
  expect_same(make_random(3, 5000, 16, Values::specials, 7), "random");
  expect_same(make_random(3, 5000, 16, Values::ties, 8), "random");
  expect_same(make_random(16, 3001, 40, Values::spread, 9), "random");
  expect_same(make_random(40, 1000, 70, Values::spread, 10), "random");
}

// Points every distance of which is NaN or too large go to centre 0 with
// the largest finite double, whichever centre index a lane ends at.
TEST_P(Kernels, PointsWithNoUsableDistanceGoToCentreZero) {
  // Nine points (more than one vector on every path), two rows, three centres.
  Data data;
  data.d = 2;
  data.n = 9;
  data.k = 3;
  data.X = {kNaN, 0, 1e200, 0, kInf, 1, -kInf, kNaN, 1, 1, 2, 2, 1e300, -1e300, 0, kNaN, 5, 5};
  data.CX = {1, 1, 2, 2, -1e300, 1e300};
  const Result want = run_literal(data);
  const Result got = run_step(isa(), path(), data);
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

// Data built to break a filter, in shapes on both sides of its block and
// register sizes. Where the bound can serve the data (no special value, no
// magnitude out of its range), the filter must really take points.
TEST_P(Kernels, HostileDataMatchesTheLiteralLoops) {
  struct Shape {
    int32_t d, n, k;
  };
  const Shape shapes[] = {{1, 70, 2},   {3, 200, 17},  {16, 130, 64}, {33, 300, 7},
                          {64, 65, 40}, {128, 97, 33}, {5, 1000, 384}};
  uint64_t seed = 5000;
  for (const Kind kind : hostile::kKinds)
    for (const Shape &s : shapes) {
      const Data data = hostile::make(kind, s.d, s.n, s.k, seed++);
      const Taken taken = expect_same(data, hostile::name(kind));
      const bool servable =
          kind == Kind::clusters || kind == Kind::offset || kind == Kind::midpoints;
      if (path() == Path::filter && servable) {
        EXPECT_GT(taken.filtered, 0) << describe(data, hostile::name(kind));
      }
    }
}

// Long random runs of hostile data: every kind, random shapes.
TEST_P(Kernels, RandomHostileRuns) {
  std::mt19937_64 rng(77);
  for (int run = 0; run < 60; ++run) {
    const Kind kind = hostile::kKinds[rng() % std::size(hostile::kKinds)];
    const int32_t d = 1 + static_cast<int32_t>(rng() % 150);
    const int32_t k = 1 + static_cast<int32_t>(rng() % 90);
    const int32_t n = static_cast<int32_t>(rng() % 400);
    expect_same(hostile::make(kind, d, n, k, rng()), hostile::name(kind));
  }
}

// The filter's own ways out, each of which must still give the literal
// bits: centres all equal (no spread to scale), a special value in a
// centre (the whole call exact), points far outside the centres (their
// blocks exact), many candidates per point (their blocks exact).
TEST_P(Kernels, FilterFallbacksMatchTheLiteralLoops) {
  {
    Data data = hostile::make(Kind::clusters, 20, 300, 30, 1);
    for (int32_t j = 1; j < data.k; ++j)
      std::copy(data.CX.begin(), data.CX.begin() + data.d, data.CX.begin() + j * data.d);
    const Taken taken = expect_same(data, "equal centres");
    if (path() == Path::filter) {
      EXPECT_EQ(taken.filtered, 0);
    }
  }
  for (const double special : {kNaN, kInf, -kInf}) {
    Data data = hostile::make(Kind::clusters, 20, 300, 30, 2);
    data.CX[7 * data.d + 3] = special;
    const Taken taken = expect_same(data, "special centre");
    if (path() == Path::filter) {
      EXPECT_EQ(taken.filtered, 0);
    }
  }
  {
    Data data = hostile::make(Kind::clusters, 20, 300, 30, 3);
    for (int32_t i = 0; i < data.n; i += 50) data.X[i * data.d] = 1e170;  // q past 2^100
    const Taken taken = expect_same(data, "outliers");
    if (path() == Path::filter) {
      EXPECT_GT(taken.exact, 0);
      EXPECT_GT(taken.filtered, 0);
    }
  }
  {
    // Ten copies of each centre: ten candidates per point.
    Data data = hostile::make(Kind::clusters, 20, 300, 40, 4);
    for (int32_t j = 4; j < data.k; ++j)
      std::copy(data.CX.begin() + (j % 4) * data.d, data.CX.begin() + (j % 4 + 1) * data.d,
                data.CX.begin() + j * data.d);
    const Taken taken = expect_same(data, "many candidates");
    if (path() == Path::filter) {
      EXPECT_EQ(taken.filtered, 0);
    }
  }
}

std::vector<Param> params() {
  std::vector<Param> all;
  const simd::IsaList built = simd::built();
  for (int i = 0; i < built.count; ++i)
    for (Path path : {Path::exact, Path::filter}) all.emplace_back(built.isa[i], path);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, Kernels, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<Param> &p) {
                           return std::string(simd::name(std::get<0>(p.param))) +
                                  (std::get<1>(p.param) == Path::exact ? "_exact" : "_filter");
                         });

}  // namespace
