// Each instruction set's traits against the scalar rule they promise,
// lane by lane and bit for bit, on lanes that hold NaN, infinities, signed
// zeros and ties.
#include "double_bits.hpp"
#include "simd/isa.hpp"
#include "traits_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using traits_probe::kLanes;
using traits_probe::Results;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The lane pairs put NaN on each side and on both, zeros of opposite sign, equal infinities, and
// ties such as 2.0 against 2.0. The 64-byte alignment is what the probe's aligned load of `a`
// needs.
alignas(64) const double kA[kLanes] = {1.5, -2.0, kNaN, 3.0,    0.0,   -0.0, kInf, -kInf,
                                       5.0, kNaN, 1e300, -7.25, 2.0,  0.5,  -1.0, 4.0};
alignas(64) const double kB[kLanes] = {2.0, -2.0, 1.0,  kNaN, -0.0, 0.0, 1.0, -kInf,
                                       6.5, kNaN, 3.0,  -7.5, 2.0,  -0.5, 7.0, 3.9};

// Maps the run-time set to a compile-time tag so the matching specialization runs. `r{}` zeroes
// every field.
Results probe(simd::Isa isa, const double *table) {
  Results r{};
  simd::dispatch(isa, [&](auto tag) { traits_probe::run<tag.value>(kA, kB, table, r); });
  return r;
}

class Traits : public ::testing::TestWithParam<simd::Isa> {};

TEST_P(Traits, FollowTheScalarRuleLaneByLane) {
  if (!simd::runs(GetParam())) GTEST_SKIP() << "not run by this machine";
  double table[32];
  // Entries 100 + i make every index give a distinct value, so a gather from the wrong entry shows
  // up.
  for (int i = 0; i < 32; ++i) table[i] = 100.0 + i;
  const Results r = probe(GetParam(), table);
  using testing_support::bits;
  for (int k = 0; k < kLanes; ++k) {
    const double x = kA[k], y = kB[k];
    SCOPED_TRACE("lane " + std::to_string(k));
    EXPECT_EQ(bits(r.add[k]), bits(x + y));
    EXPECT_EQ(bits(r.sub[k]), bits(x - y));
    EXPECT_EQ(bits(r.mul[k]), bits(x * y));
    EXPECT_EQ(bits(r.div[k]), bits(x / y));
    EXPECT_EQ(bits(r.abs[k]), bits(std::fabs(x)));
    // `x < y ? x : y` yields y whenever the pair is unordered or equal, so lane 4 (0.0, -0.0) must
    // give -0.0 and lane 5 must give 0.0. Comparing bits catches the sign of zero.
    EXPECT_EQ(bits(r.min[k]), bits(x < y ? x : y));
    EXPECT_EQ(bits(r.max[k]), bits(x > y ? x : y));
    EXPECT_EQ(bits(r.select_lt[k]), bits(x < y ? x : y));
    EXPECT_EQ(r.lt[k], x < y ? 1u : 0u);
    EXPECT_EQ(r.le[k], x <= y ? 1u : 0u);
    EXPECT_EQ(r.gt[k], x > y ? 1u : 0u);
    EXPECT_EQ(r.ge[k], x >= y ? 1u : 0u);
    EXPECT_EQ(r.eq[k], x == y ? 1u : 0u);
    EXPECT_EQ(r.unord[k], std::isnan(x) || std::isnan(y) ? 1u : 0u);
    EXPECT_EQ(r.not_lt[k], x < y ? 0u : 1u);
    // lt implies le, so `lt_and_le` must equal lt and `lt_or_eq` must equal le.
    EXPECT_EQ(r.lt_and_le[k], x < y ? 1u : 0u);
    EXPECT_EQ(r.lt_or_eq[k], x <= y ? 1u : 0u);
    // Converting a double outside the int32 range is undefined in C++, so only in-range lanes are
    // compared; NaN lanes fail the test and are skipped.
    if (std::fabs(y) < 2147483648.0) {
      EXPECT_EQ(r.trunc[k], static_cast<int32_t>(y));
      EXPECT_EQ(bits(r.trunc_back[k]), bits(static_cast<double>(static_cast<int32_t>(y))));
    }
    // For NaN, `fabs(y) < 7.0` is false, so such lanes expect entry 7.
    const double clamped = std::fabs(y) < 7.0 ? std::fabs(y) : 7.0;
    EXPECT_EQ(r.gather[k], table[static_cast<int>(clamped)]);
    EXPECT_EQ(r.pair_lo[k], table[static_cast<int>(clamped)]);
    EXPECT_EQ(r.pair_hi[k], table[static_cast<int>(clamped) + 1]);
    EXPECT_EQ(bits(r.loaded[k]), bits(x + 0.0));
  }
}

// The single-precision operations for filters, on the same lanes rounded to
// float: ffmadd may round once (fused) or twice.
TEST_P(Traits, SinglePrecisionFollowsTheScalarRule) {
  if (!simd::runs(GetParam())) GTEST_SKIP() << "not run by this machine";
  double table[32] = {};
  const Results r = probe(GetParam(), table);
  using testing_support::bits;
  auto fbits = [](float f) { return bits(static_cast<double>(f)); };
  for (int k = 0; k < kLanes; ++k) {
    // As a float, 1e300 rounds to infinity, so lane 10 adds infinity and 3.
    const float x = static_cast<float>(kA[k]), y = static_cast<float>(kB[k]);
    SCOPED_TRACE("lane " + std::to_string(k));
    EXPECT_EQ(fbits(r.floaded[k]), fbits(x));
    EXPECT_EQ(fbits(r.fadd[k]), fbits(x + y));
    EXPECT_EQ(fbits(r.fmin[k]), fbits(x < y ? x : y));
    EXPECT_EQ(r.fle[k], x <= y ? 1u : 0u);
    // For lanes where the twice-rounded result is NaN, any NaN is accepted, since NaN bits need
    // not match.
    const float twice = x * y + 0.25f, fused = std::fma(x, y, 0.25f);
    EXPECT_TRUE(fbits(r.ffmadd[k]) == fbits(twice) || fbits(r.ffmadd[k]) == fbits(fused) ||
                (std::isnan(r.ffmadd[k]) && std::isnan(twice)))
        << r.ffmadd[k] << " is neither " << twice << " nor " << fused;
  }
}

TEST_P(Traits, StridedGatherTakesEveryStrideFromItsStart) {
  if (!simd::runs(GetParam())) GTEST_SKIP() << "not run by this machine";
  double table[32];
  for (int i = 0; i < 32; ++i) table[i] = 100.0 + i;
  const Results r = probe(GetParam(), table);
  // Width 1 covers the scalar set and any set not named here.
  int width = 1;
  switch (GetParam()) {
    case simd::Isa::sse2:
    case simd::Isa::neon:
      width = 2;
      break;
    case simd::Isa::avx2:
      width = 4;
      break;
    case simd::Isa::avx512:
      width = 8;
      break;
    default:
      break;
  }
  // For example, AVX2 has width 4, and at k = 4 the block starts at entry 0, so lanes 4 to 7
  // expect 100, 103, 106 and 109.
  for (int k = 0; k < kLanes; k += width)
    for (int q = 0; q < width; ++q)
      EXPECT_EQ(r.strided[k + q], table[k % 4 + 3 * q]) << "lane " << k + q;
}

std::string isa_name(const ::testing::TestParamInfo<simd::Isa> &info) {
  return simd::name(info.param);
}

// Only built sets are instantiated; those the machine cannot run skip themselves inside each test.
constexpr simd::IsaList kBuilt = simd::built();
INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, Traits,
                         ::testing::ValuesIn(kBuilt.isa, kBuilt.isa + kBuilt.count), isa_name);

TEST(Dispatch, BestIsTheWidestThatRuns) {
  const simd::Isa best = simd::best();
  EXPECT_TRUE(simd::runs(best));
  EXPECT_TRUE(simd::runs(simd::Isa::scalar));
  const simd::IsaList list = simd::built();
  // best() is the first set of the list, widest first, that runs here.
  for (int i = 0; i < list.count; ++i) {
    // The first set in the list that runs must be `best()`; the loop stops there, so later sets
    // are not compared.
    if (simd::runs(list.isa[i])) {
      EXPECT_EQ(list.isa[i], best);
      break;
    }
  }
}

}  // namespace
