// zudir's two passes as built for each instruction set of this architecture
// (each one this machine runs), compared bit for bit with plain loops on
// random data with NaN, infinities and signed zeros, at every length around
// the vector widths, lines and blocks.
#include "double_bits.hpp"
#include "mexhost.hpp"
#include "zudir_core.hpp"
#include "zudir_literal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::bits;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

::testing::AssertionResult same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (bits(a[i]) != bits(b[i]))
      return ::testing::AssertionFailure() << "at " << i << ": " << a[i] << " vs " << b[i];
  return ::testing::AssertionSuccess();
}

class Kernels : public ::testing::TestWithParam<simd::Isa> {
 protected:
  void SetUp() override {
    if (!simd::runs(GetParam())) GTEST_SKIP() << simd::name(GetParam()) << " does not run here";
  }
  zudir::Scan scan(const std::vector<double> &d, bool with_sum) const {
    return zudir::scan(GetParam(), d.data(), static_cast<int32_t>(d.size()), with_sum);
  }
};

// Data where the special values matter: zeros of both signs (often the
// extremes), NaN and infinities (sometimes first), ties, and a spread. Each
// array has all of them, or NaN but no infinity, or infinities but no NaN,
// or neither, or no finite element.
std::vector<double> special_data(std::mt19937_64 &rng, int n) {
  std::vector<double> d(static_cast<size_t>(n));
  std::uniform_int_distribution<int> pick(0, 11);
  std::uniform_real_distribution<double> spread(-50, 50);
  const bool nonnegative = (rng() & 1) != 0;  // zeros are then the minimum
  const int palette = static_cast<int>(rng() % 5);
  for (double &x : d) {
    switch (pick(rng)) {
      case 0:
        x = 0.0;
        break;
      case 1:
        x = -0.0;
        break;
      case 2:
        x = palette == 2 ? kInf : kNaN;
        break;
      case 3:
        x = palette == 1 ? -kNaN : (rng() & 1) ? kInf : -kInf;
        break;
      case 4:
        x = 7.5;
        break;
      default:
        x = spread(rng);
        break;
    }
    if (nonnegative && x < 0) x = -x;
    if (palette == 3 && !std::isfinite(x)) x = 1.25;
  }
  if (palette == 4 && (rng() & 1))
    for (double &x : d)
      if (std::isfinite(x)) x = kNaN;
  return d;
}

// The plain pass over the finite elements: the first one seeds both
// extremes, later ones replace them only when strictly beyond; the sum runs
// in storage order from +0.
zudir::Scan plain_scan(const std::vector<double> &d, bool with_sum) {
  zudir::Scan s{HUGE_VAL, -HUGE_VAL, 0.0, 0};
  bool seeded = false;
  for (double x : d) {
    if (!std::isfinite(x)) continue;
    if (with_sum) {
      ++s.finite;
      s.sum += x;
    }
    if (!seeded) {
      s.lo = s.hi = x;
      seeded = true;
    } else if (x < s.lo) {
      s.lo = x;
    } else if (x > s.hi) {
      s.hi = x;
    }
  }
  return s;
}

::testing::AssertionResult same_scan(const zudir::Scan &got, const zudir::Scan &want) {
  if (got.finite != want.finite)
    return ::testing::AssertionFailure() << got.finite << " finite, plain " << want.finite;
  return same_bits({got.lo, got.hi, got.sum}, {want.lo, want.hi, want.sum});
}

TEST_P(Kernels, ScanMatchesThePlainPass) {
  std::mt19937_64 rng(1234 + static_cast<int>(GetParam()));
  std::vector<int> lengths;
  for (int n = 1; n <= 40; ++n) lengths.push_back(n);
  for (int n : {63, 64, 65, 127, 128, 129, 1000, 4099}) lengths.push_back(n);
  for (int n : lengths) {
    for (int rep = 0; rep < 25; ++rep) {
      const std::vector<double> d = special_data(rng, n);
      for (bool with_sum : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " rep " << rep << " sum " << with_sum);
        ASSERT_TRUE(same_scan(scan(d, with_sum), plain_scan(d, with_sum)));
      }
    }
  }
}

TEST_P(Kernels, ScanSetsInfinitiesAsideWhereverTheyAre) {
  // One infinity in a long array of finite values, in each place of a block
  // and of the tail: the extremes must be those of the finite values.
  for (const double inf : {kInf, -kInf}) {
    for (int at = 0; at < 200; ++at) {
      std::vector<double> d(200);
      for (int i = 0; i < 200; ++i) d[i] = std::sin(i * 0.7) * 10;
      d[at] = inf;
      for (bool with_sum : {false, true}) {
        SCOPED_TRACE(::testing::Message() << inf << " at " << at << " sum " << with_sum);
        ASSERT_TRUE(same_scan(scan(d, with_sum), plain_scan(d, with_sum)));
      }
    }
  }
}

// Sums that tempt a block-wise sum into other bits: terms exactly halfway
// between the multiples of the running sum's unit (ties), sums that cross
// powers of two or change sign, terms far below or far above the unit,
// subnormals.
std::vector<double> awkward_sum_data(std::mt19937_64 &rng, int kind, int n) {
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  const double scale = std::ldexp(1.0, static_cast<int>(rng() % 120) - 60);
  std::vector<double> d(static_cast<size_t>(n));
  for (double &x : d) {
    switch (kind) {
      case 0:  // positive mean: the sum grows through many binades
        x = uniform(-3, 5) * scale;
        break;
      case 1:  // zero mean: the sum wanders around zero
        x = uniform(-1, 1) * scale;
        break;
      case 2:  // integers
        x = static_cast<double>(static_cast<int>(rng() % 512) - 200);
        break;
      case 3:  // halves, ties once the sum's unit reaches 1
        x = 0.5 * (static_cast<int>(rng() % 9) - 4);
        break;
      case 4:  // powers of two: ties at any unit
        x = (rng() % 3 == 0 ? std::ldexp(1.0, -1 - static_cast<int>(rng() % 60)) : uniform(0, 2)) *
            scale;
        break;
      case 5:  // a few significant bits
        x = std::ldexp(static_cast<double>(rng() % 8), -static_cast<int>(rng() % 4));
        break;
      case 6:  // now and then a term far above the others
        x = rng() % 50 == 0 ? uniform(-1e6, 1e6) : uniform(-1, 1);
        break;
      case 7:  // magnitudes over 40 binades
        x = uniform(0, 1) * std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
        break;
      case 8:  // next to halves
        x = std::nextafter(0.5 * static_cast<int>(rng() % 5), (rng() & 1) ? kInf : -kInf) * scale;
        break;
      default:  // subnormals among ordinary values
        x = rng() % 4 == 0 ? 1e-310 * static_cast<double>(rng() % 7) : uniform(-2, 3);
        break;
    }
  }
  // A large first term puts the sum in a high binade, where the terms are
  // small against its unit (and halves are ties).
  if (rng() % 3 == 0)
    d[0] = std::ldexp(1.0, static_cast<int>(rng() % 60)) * ((rng() & 1) ? 1 : -1) +
           ((rng() & 1) ? 0.5 : 0.0);
  if (rng() % 5 == 0) d[0] = std::ldexp(1.0, 52) + static_cast<double>(rng() % 100);
  if (rng() % 7 == 0) d[rng() % static_cast<size_t>(n)] = kNaN;
  return d;
}

TEST_P(Kernels, ScanSumKeepsTheSerialBits) {
  std::mt19937_64 rng(777 + static_cast<int>(GetParam()));
  for (int rep = 0; rep < 400; ++rep) {
    const int kind = rep % 10;
    const int n = 64 + static_cast<int>(rng() % 3000);
    const std::vector<double> d = awkward_sum_data(rng, kind, n);
    SCOPED_TRACE(::testing::Message() << "rep " << rep << " kind " << kind << " n " << n);
    ASSERT_TRUE(same_scan(scan(d, true), plain_scan(d, true)));
  }
}

TEST_P(Kernels, ScanSumAcrossAPowerOfTwo) {
  // The sum climbs through 2^20 in steps of 1/3 (inexact), and through 2^53
  // in steps of 1 and 1.5 (halves are ties there).
  struct Case {
    double first, step;
  };
  for (const Case &c : {Case{1048576.0 - 300, 1.0 / 3}, Case{9007199254740992.0 - 600, 1.0},
                        Case{9007199254740992.0 - 600, 1.5}, Case{-4096.0 - 10, -0.0625}}) {
    std::vector<double> d(2000, c.step);
    d[0] = c.first;
    SCOPED_TRACE(c.first);
    EXPECT_TRUE(same_scan(scan(d, true), plain_scan(d, true)));
  }
}

TEST_P(Kernels, ScanKeepsTheFirstZeroAsAnExtreme) {
  struct Case {
    std::vector<double> d;
    double lo, hi;
  };
  std::vector<double> long_first_minus(37, 3.0);
  long_first_minus[20] = -0.0;
  long_first_minus[31] = 0.0;
  std::vector<double> long_first_plus(37, -3.0);
  long_first_plus[9] = 0.0;
  long_first_plus[10] = -0.0;
  std::vector<double> block_first_minus(300, 1.0);
  block_first_minus[130] = -0.0;
  block_first_minus[70] = kNaN;
  for (int i = 131; i < 300; i += 3) block_first_minus[i] = 0.0;
  const Case cases[] = {
      {{0.0, -0.0, 1}, 0.0, 1},
      {{-0.0, 0.0, 1}, -0.0, 1},
      {{kNaN, 1, 2, 3, 4, 5, 6, 7, 8, -0.0, 0.0}, -0.0, 8},
      {{-1, 0.0, -0.0}, -1, 0.0},
      {{-1, -2, -3, -4, -5, -6, -7, -8, -0.0, 0.0}, -8, -0.0},
      {{-0.0, -0.0, 0.0}, -0.0, -0.0},
      {long_first_minus, -0.0, 3},
      {long_first_plus, -3, 0.0},
      {block_first_minus, -0.0, 1},
  };
  for (const Case &c : cases) {
    for (bool with_sum : {false, true}) {
      const zudir::Scan s = scan(c.d, with_sum);
      EXPECT_TRUE(same_bits({s.lo, s.hi}, {c.lo, c.hi})) << c.d.size() << " sum " << with_sum;
    }
  }
}

// Counting with the plain loop: the integer part of (x - f)/w + 0.5 by the
// truncating conversion; an element is counted when that is a bin index and
// reported otherwise.
struct Tally {
  std::vector<double> counts;
  std::vector<int32_t> outside;
};

Tally plain_count(const std::vector<double> &d, double f, double w, int32_t nbins) {
  Tally t;
  t.counts.assign(static_cast<size_t>(nbins), 0.0);
  for (int32_t i = 0; i < static_cast<int32_t>(d.size()); ++i) {
    const int32_t j = zudir_literal::integer_part((d[i] - f) / w + 0.5);
    if (j >= 0 && j < nbins)
      t.counts[j] += 1;
    else
      t.outside.push_back(i);
  }
  return t;
}

// The counting as the gateway does it: from each element outside the bins
// the pass goes on with the next.
Tally kernel_count(simd::Isa isa, const std::vector<double> &d, double f, double w,
                   int32_t nbins) {
  Tally t;
  std::vector<double> out(static_cast<size_t>(nbins), 0.0);  // the host's zero fill
  auto *pairs = reinterpret_cast<zudir::counter_t *>(out.data());
  const auto n = static_cast<int32_t>(d.size());
  int32_t i = 0;
  while ((i = zudir::count_from(isa, d.data(), i, n, f, w, nbins, pairs)) < n)
    t.outside.push_back(i++);
  zudir::finish_counts(out.data(), nbins);
  t.counts = out;
  return t;
}

::testing::AssertionResult same_tally(const Tally &got, const Tally &want) {
  if (got.outside != want.outside)
    return ::testing::AssertionFailure() << got.outside.size() << " outside, plain loop "
                                         << want.outside.size();
  return same_bits(got.counts, want.counts);
}

TEST_P(Kernels, CountMatchesThePlainLoop) {
  std::mt19937_64 rng(99 + static_cast<int>(GetParam()));
  std::uniform_real_distribution<double> unit(0, 1);
  for (int n = 1; n <= 300; n += (n < 40 ? 1 : 37)) {
    for (int rep = 0; rep < 30; ++rep) {
      std::vector<double> d = special_data(rng, n);
      const int32_t nbins = 1 + static_cast<int32_t>(rng() % 40);
      // A grid over about [-60, 60] or a part of it, so elements fall below,
      // inside and above; widths of all sorts, sometimes exact halves so that
      // elements land on borders.
      const double w = (rng() & 1) ? 0.5 * (1 + rng() % 8) : 120.0 / nbins * (0.3 + unit(rng));
      const double f = (rng() & 1) ? -0.5 * static_cast<double>(rng() % 120) : -70 + 100 * unit(rng);
      // Values at, just below and just above bin borders.
      for (double &x : d)
        if (std::isfinite(x) && (rng() % 4) == 0) {
          const double border = f + (static_cast<double>(rng() % (nbins + 2)) - 1.5) * w;
          x = (rng() % 3) == 0 ? border : std::nextafter(border, (rng() & 1) ? kInf : -kInf);
        }
      SCOPED_TRACE(::testing::Message() << "n " << n << " rep " << rep << " f " << f << " w " << w
                                        << " nbins " << nbins);
      ASSERT_TRUE(same_tally(kernel_count(GetParam(), d, f, w, nbins), plain_count(d, f, w, nbins)));
    }
  }
}

TEST_P(Kernels, CountTellsEveryQuotientWithoutABinApart) {
  // Quotients beyond the 32-bit range, infinite and NaN ones, and the values
  // whose integer part is 0 from below (t in (-1, 0)), which count in bin 0.
  const double f = 0, w = 1e-300;
  const std::vector<double> d{1e300,  -1e300, kInf,    -kInf,   kNaN,  0.0,      -0.0,     -1e-300,
                              5e-301, -6e-301, 2e-300, 1e-299, 3e-300, 2.25e-300, -1.5e-300};
  const Tally got = kernel_count(GetParam(), d, f, w, 3);
  EXPECT_TRUE(same_tally(got, plain_count(d, f, w, 3)));
  // t = -0.5 (-1e-300) and -0.1 (-6e-301) truncate to bin 0; t = -1 does not.
  EXPECT_EQ(got.outside, (std::vector<int32_t>{0, 1, 2, 3, 4, 11, 12, 14}));
  EXPECT_TRUE(same_bits(got.counts, {4, 1, 2}));
}

TEST_P(Kernels, CountRunsOfOneBin) {
  // Runs of every length from 1 to 40 elements in one bin, so that lines lie
  // all in one bin, or across two, and one element outside now and then.
  for (int run = 1; run <= 40; ++run) {
    std::vector<double> d;
    for (int i = 0; i < 1000; ++i) d.push_back(static_cast<double>((i / run) % 7));
    d[500] = 99;
    SCOPED_TRACE(run);
    ASSERT_TRUE(same_tally(kernel_count(GetParam(), d, 0, 1, 7), plain_count(d, 0, 1, 7)));
  }
  const std::vector<double> same(100003, 2.0);
  const Tally got = kernel_count(GetParam(), same, 0, 1, 4);
  EXPECT_TRUE(got.outside.empty());
  EXPECT_TRUE(same_bits(got.counts, {0, 0, 100003, 0}));
}

// Counting the last elements of the largest matrix there can be, 2^31 - 1
// elements: the loops must test the room left without forming an index past
// INT32_MAX (which the sanitizer build reports as an overflow). The matrix is
// mapped lazily; only its last 100 elements (zeros) are read.
TEST_P(Kernels, CountRunsToTheLastOfTheLargestElementCount) {
  if (!mexhost::kHugeArraysReadable || sizeof(void *) < 8)
    GTEST_SKIP() << "needs a readable 2^31-element array";
  const mexhost::Array huge = mexhost::huge(1, INT32_MAX);
  const double *x = mxGetPr(huge.get());
  for (const int32_t tail : {100, 49, 48, 33, 24, 17, 16, 9, 8, 1}) {
    std::vector<double> counts(2, 0.0);
    auto *pairs = reinterpret_cast<zudir::counter_t *>(counts.data());
    const int32_t first = INT32_MAX - tail;
    EXPECT_EQ(zudir::count_from(GetParam(), x, first, INT32_MAX, 0.0, 1.0, 2, pairs), INT32_MAX);
    zudir::finish_counts(counts.data(), 2);
    EXPECT_TRUE(same_bits(counts, {static_cast<double>(tail), 0})) << tail;
  }
}

constexpr simd::IsaList kBuilt = simd::built();
INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, Kernels,
                         ::testing::ValuesIn(kBuilt.isa, kBuilt.isa + kBuilt.count),
                         [](const ::testing::TestParamInfo<simd::Isa> &p) {
                           return std::string(simd::name(p.param));
                         });

TEST(Counters, PairsBecomeTheirSumInPlace) {
  std::vector<double> out(3);
  const uint32_t pairs[6] = {0, 0, 3, 4, 2000000000u, 147483647u};
  std::memcpy(out.data(), pairs, sizeof pairs);
  zudir::finish_counts(out.data(), 3);
  EXPECT_TRUE(same_bits(out, {0, 7, 2147483647.0}));
}

}  // namespace
