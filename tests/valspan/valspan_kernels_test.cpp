// The valspan kernel of every instruction set built here (those this machine
// runs), against the literal scan: the same bits on random data with NaN,
// signed zeros and infinities at chosen places, for lengths around the vector
// widths, the unrolled steps and the blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "plugin_test.hpp"
#include "valspan_core.hpp"
#include "valspan_literal.hpp"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using testing_support::bits;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// An array whose last element ends right at an inaccessible page, with
// another such page before it: a kernel that reads outside it crashes.
class Guarded {
 public:
  explicit Guarded(const std::vector<double> &values) {
#if !defined(_WIN32)
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t bytes = values.size() * sizeof(double);
    const size_t data_pages = (bytes + page_ - 1) / page_;
    length_ = (data_pages + 2) * page_;
    void *base = mmap(nullptr, length_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<char *>(base);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + (data_pages + 1) * page_, page_, PROT_NONE);
    data_ = reinterpret_cast<double *>(base_ + (data_pages + 1) * page_ - bytes);
    std::memcpy(data_, values.data(), bytes);
#else
    copy_ = values;
    data_ = copy_.data();
#endif
  }
  ~Guarded() {
#if !defined(_WIN32)
    munmap(base_, length_);
#endif
  }
  Guarded(const Guarded &) = delete;
  Guarded &operator=(const Guarded &) = delete;

  const double *data() const { return data_; }

 private:
  double *data_ = nullptr;
#if !defined(_WIN32)
  char *base_ = nullptr;
  size_t page_ = 0;
  size_t length_ = 0;
#else
  std::vector<double> copy_;
#endif
};

std::string hex(double v) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits(v)));
  return text;
}

valspan::Range scan_with(simd::Isa isa, const double *x, int32_t n) {
  return simd::dispatch(isa, [&](auto set) { return valspan::scan<set.value>(x, n); });
}

// The kernel of `isa` on `values` against the literal scan, bit for bit.
::testing::AssertionResult kernel_matches_literal(simd::Isa isa,
                                                  const std::vector<double> &values) {
  const Guarded g(values);
  const int32_t n = static_cast<int32_t>(values.size());
  const valspan_literal::Range want = valspan_literal::scan(g.data(), n);
  const valspan::Range got = scan_with(isa, g.data(), n);
  if (bits(got.lo) != bits(want.lo) || bits(got.hi) != bits(want.hi))
    return ::testing::AssertionFailure()
           << simd::name(isa) << " on " << n << " elements gave [" << got.lo << " "
           << got.hi << "] (bits " << hex(got.lo) << " " << hex(got.hi) << "), literal ["
           << want.lo << " " << want.hi << "] (bits " << hex(want.lo) << " "
           << hex(want.hi) << ")";
  return ::testing::AssertionSuccess();
}

class ValspanKernel : public ::testing::TestWithParam<simd::Isa> {
 protected:
  void SetUp() override {
    if (!simd::runs(GetParam()))
      GTEST_SKIP() << simd::name(GetParam()) << " does not run here";
  }
  ::testing::AssertionResult matches_literal(const std::vector<double> &values) {
    return kernel_matches_literal(GetParam(), values);
  }
  valspan::Range scan(const Guarded &g, int32_t n) {
    return scan_with(GetParam(), g.data(), n);
  }
};

// Kinds of random data. Each draws from a few special values often enough
// that ties, zeros of both signs and NaN turn up in every lane.
enum class Mix { mixed, nonnegative, nonpositive, few_specials };

double draw(Mix mix, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 99);
  const int c = pick(rng);
  double v = 0;
  switch (mix) {
    case Mix::mixed:
      if (c < 5) return kNaN;
      if (c < 15) return 0.0;
      if (c < 25) return -0.0;
      if (c < 27) return kInf;
      if (c < 29) return -kInf;
      if (c < 50) return static_cast<double>(pick(rng) % 7) - 3.0;  // small ties
      return unit(rng) * 200.0 - 100.0;
    case Mix::nonnegative:
      if (c < 4) return kNaN;
      if (c < 7) return 0.0;
      if (c < 10) return -0.0;
      if (c < 11) return kInf;
      return unit(rng) * 50.0 + 1e-3;
    case Mix::nonpositive:
      if (c < 4) return kNaN;
      if (c < 7) return 0.0;
      if (c < 10) return -0.0;
      if (c < 11) return -kInf;
      return -(unit(rng) * 50.0 + 1e-3);
    case Mix::few_specials:
      v = unit(rng) * 2.0 - 1.0;
      if (c == 0) return kNaN;
      if (c == 1) return pick(rng) < 50 ? 0.0 : -0.0;
      return v;
  }
  return v;
}

std::vector<int32_t> lengths() {
  std::vector<int32_t> out;
  for (int32_t n = 1; n <= 80; ++n) out.push_back(n);
  for (int32_t n :
       {95,  96,   97,   127,  128,  129,  159,  160,  161,       255,          256,
        257, 1000, 4095, 4096, 4097, 4127, 4128, 4129, 8192 + 31, 3 * 4096 + 17})
    out.push_back(n);
  return out;
}

TEST_P(ValspanKernel, RandomArraysMatchTheLiteralScan) {
  std::mt19937_64 rng(20240607);
  for (Mix mix : {Mix::mixed, Mix::nonnegative, Mix::nonpositive, Mix::few_specials}) {
    for (int32_t n : lengths()) {
      for (int rep = 0; rep < 4; ++rep) {
        std::vector<double> v(static_cast<size_t>(n));
        for (double &e : v) e = draw(mix, rng);
        // The first repetition keeps NaN away from element 0, the second
        // puts one there.
        if (rep == 0 && v[0] != v[0]) v[0] = 1.0;
        if (rep == 1) v[0] = kNaN;
        ASSERT_TRUE(matches_literal(v))
            << "mix " << static_cast<int>(mix) << " rep " << rep;
      }
    }
  }
}

// Places to put special values in an array of kLong elements: the start, the
// lanes and steps of every width, both sides of block edges, the last full
// step and the scalar tail.
constexpr int32_t kLong = 3 * 4096 + 45;
const int32_t kPlaces[] = {0,    1,     2,     7,         8,        31,
                           32,   33,    4095,  4096,      4100,     8191,
                           8205, 12288, 12300, kLong - 2, kLong - 1};

// Two zeros of opposite sign among positive numbers: the minimum is the one
// met first in storage order; among negative numbers, the maximum is.
TEST_P(ValspanKernel, FirstZeroWinsWhereverTheZerosFall) {
  for (double sign : {1.0, -1.0}) {
    std::vector<double> base(kLong);
    for (int32_t k = 0; k < kLong; ++k) base[k] = sign * (1.0 + (k % 97) * 0.5);
    for (int32_t p : kPlaces) {
      for (int32_t q : kPlaces) {
        if (p == q) continue;
        std::vector<double> v = base;
        v[p] = 0.0;
        v[q] = -0.0;
        const double first = v[p < q ? p : q];
        const Guarded g(v);
        const valspan::Range r = scan(g, kLong);
        const double zero_side = sign > 0 ? r.lo : r.hi;
        const double other_side = sign > 0 ? r.hi : r.lo;
        EXPECT_EQ(bits(zero_side), bits(first))
            << "+0 at " << p << ", -0 at " << q << ", sign " << sign;
        EXPECT_EQ(other_side, sign * (1.0 + 96 * 0.5));
        ASSERT_TRUE(matches_literal(v));
      }
    }
  }
}

// A minimum that falls to zero in one block and below zero later, a maximum
// that rises to zero and above, and zero results seeded at element 0.
TEST_P(ValspanKernel, ZeroResultsThatAreOvertakenOrSeeded) {
  struct Case {
    const char *name;
    std::vector<std::pair<int32_t, double>> places;  // on a positive base
    double lo, hi;
  };
  const double top = 1.0 + 96 * 0.5;
  const Case cases[] = {
      {"zero then negative", {{4100, -0.0}, {4200, 0.0}, {12300, -2.0}}, -2.0, top},
      {"negative then zero", {{33, -2.0}, {8205, 0.0}}, -2.0, top},
      {"+0 at start", {{0, 0.0}, {1, -0.0}, {8191, -0.0}}, 0.0, top},
      {"-0 at start", {{0, -0.0}, {4096, 0.0}}, -0.0, top},
      {"infinities at the tail", {{kLong - 1, -kInf}, {kLong - 2, kInf}}, -kInf, kInf},
      {"infinities in the first step", {{1, kInf}, {2, -kInf}}, -kInf, kInf},
      {"NaN at start", {{0, kNaN}, {5, -kInf}, {6, 0.0}}, kNaN, kNaN},
      {"NaN elsewhere", {{1, kNaN}, {4095, kNaN}, {kLong - 1, kNaN}}, 1.0, top},
  };
  for (const Case &c : cases) {
    std::vector<double> v(kLong);
    for (int32_t k = 0; k < kLong; ++k) v[k] = 1.0 + (k % 97) * 0.5;
    for (const auto &pv : c.places) v[pv.first] = pv.second;
    const Guarded g(v);
    const valspan::Range r = scan(g, kLong);
    EXPECT_EQ(bits(r.lo), bits(c.lo)) << c.name;
    EXPECT_EQ(bits(r.hi), bits(c.hi)) << c.name;
    EXPECT_TRUE(matches_literal(v)) << c.name;
  }

  // The mirror image: a maximum that rises to zero, then above it.
  std::vector<double> v(kLong);
  for (int32_t k = 0; k < kLong; ++k) v[k] = -(1.0 + (k % 97) * 0.5);
  v[4101] = -0.0;
  v[4102] = 0.0;
  v[12290] = 3.0;
  EXPECT_TRUE(matches_literal(v));
  v[12290] = -5.0;
  const Guarded g(v);
  EXPECT_EQ(bits(scan(g, kLong).hi), bits(-0.0));
}

// Many blocks, with the zeros of both signs near the end.
TEST_P(ValspanKernel, LongInputsMatch) {
  std::mt19937_64 rng(7);
  const int32_t n = (int32_t{1} << 19) + 77;
  std::vector<double> v(static_cast<size_t>(n));
  for (double &e : v) e = draw(Mix::few_specials, rng) + 2.0;  // positive but NaN
  v[0] = 2.0;
  v[n - 5] = -0.0;
  v[n - 3] = 0.0;
  EXPECT_TRUE(matches_literal(v));
  const Guarded g(v);
  EXPECT_EQ(bits(scan(g, n).lo), bits(-0.0));
  for (double &e : v) e = draw(Mix::mixed, rng);
  v[0] = 0.5;
  EXPECT_TRUE(matches_literal(v));
}

constexpr simd::IsaList kBuilt = simd::built();
INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, ValspanKernel,
                         ::testing::ValuesIn(kBuilt.isa, kBuilt.isa + kBuilt.count),
                         [](const ::testing::TestParamInfo<simd::Isa> &p) {
                           return std::string(simd::name(p.param));
                         });

}  // namespace
