// lutwarp through the embedded host, beyond its case table
// (tests/cases/lutwarp.json): inputs of 2^31 elements and the largest table,
// a refused result under both exits, NaN payloads, and random and large
// images against the literal loop.
#include "lutwarp_literal.hpp"
#include "mexchecks.h"
#include "mexhost.hpp"
#include "plugin_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::Array;
using testing_support::same_bits;

constexpr char kLutwarp[] = "lutwarp";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kLeft = "Warning: Extrapolating to left of lookup table...";
const std::string kRight = "Warning: Extrapolating to right of lookup table...";
using Lines = std::vector<std::string>;

class Lutwarp : public testing_support::PluginTest<kLutwarp> {
 protected:
  struct Mapped {
    std::vector<double> values;
    std::vector<int32_t> dims;
    Lines lines;
  };

  // Calls lutwarp(image, lut, origin, increment[, warnings]) and expects
  // success with one output.
  Mapped run(const mxArray *image, const mxArray *lut, double origin, double increment,
             const mxArray *warnings = nullptr, int32_t nlhs = 1) {
    Array o = mexhost::scalar(origin);
    Array i = mexhost::scalar(increment);
    std::vector<const mxArray *> in{image, lut, o.get(), i.get()};
    if (warnings != nullptr) in.push_back(warnings);
    mexhost::CallResult r = call(nlhs, in);
    Mapped m;
    EXPECT_FALSE(r.failed) << r.error;
    if (r.failed || r.outputs.size() != 1) {
      ADD_FAILURE() << "expected one output, got " << r.outputs.size();
      return m;
    }
    m.values = mexhost::values(r.outputs[0].get());
    m.dims = mexhost::dims(r.outputs[0].get());
    m.lines = r.lines;
    return m;
  }

  Mapped run_row(const std::vector<double> &image, const std::vector<double> &lut,
                 double origin, double increment, const mxArray *warnings = nullptr) {
    Array x = mexhost::real(1, static_cast<int32_t>(image.size()), image);
    Array t = mexhost::real(1, static_cast<int32_t>(lut.size()), lut);
    return run(x.get(), t.get(), origin, increment, warnings);
  }

  // What the literal loop gives for the same call.
  static Mapped literal(const std::vector<double> &image, const std::vector<double> &lut,
                        double origin, double increment, int32_t warnings) {
    Mapped m;
    m.values.assign(image.size(), 0.0);
    lutwarp_literal::apply_lut(image.data(), m.values.data(), static_cast<int32_t>(image.size()),
                             lut.data(), static_cast<int32_t>(lut.size()), origin, increment,
                             warnings, [&](const char *text) {
                               std::string line(text);
                               line.pop_back();  // the line feed
                               m.lines.push_back(line);
                             });
    return m;
  }
};

// 2^31 elements: refused, but only after every check of the interface, so a
// call that also fails one of those gets its message.
TEST_F(Lutwarp, ImagesOf2To31ElementsAreRefusedAfterTheInterfaceChecks) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  Array huge = mexhost::huge(65536, 32768);
  Array table = mexhost::row({0, 10, 20});
  Array s = mexhost::scalar(1);
  Array single = mexhost::single(1, 1, {1});
  Array square = mexhost::real(2, 2, {0, 1, 2, 3});
  Array pair = mexhost::row({1, 2});
  Array empty_table = mexhost::real(1, 0);
  const mxArray *h = huge.get(), *t = table.get(), *one = s.get();
  struct Case {
    std::vector<const mxArray *> inputs;
    const char *message;
  };
  const Case cases[] = {
      {{h, t, one, one}, "IMAGE arg must have fewer than 2^31 elements."},
      {{h, t, one, one, one}, "IMAGE arg must have fewer than 2^31 elements."},
      {{h, single.get(), one, one}, "LUT arg must be a real non-sparse matrix."},
      {{h, square.get(), one, one}, "Lookup table must be a row or column vector."},
      {{h, t, pair.get(), one}, "ORIGIN arg must be a real scalar."},
      {{h, t, one, single.get()}, "INCREMENT arg must be a real scalar."},
      {{h, t, one, one, single.get()}, "WARINGS arg must be a real scalar."},
      {{h, t, one, one, pair.get()}, "WARNINGS arg must be a real scalar."},
      {{h, empty_table.get(), one, one}, "IMAGE arg must have fewer than 2^31 elements."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(1, c.inputs, c.message);
  }
}

// The longest table a host with 32-bit sizes can pass, 2^31 - 1 entries (all
// zero): the last interpolating position and the first right one.
TEST_F(Lutwarp, TableOf2To31Minus1EntriesMaps) {
  if (sizeof(void *) < 8 || !mexhost::kHugeArraysReadable)
    GTEST_SKIP() << "the elements of a huge array cannot be read here";
  Array table = mexhost::huge(1, INT32_MAX);
  Array image = mexhost::row({0.5, 2147483645.5, 2147483646.0, 3e9, -5});
  Array origin = mexhost::scalar(0);
  Array increment = mexhost::scalar(1);
  const mexhost::CallResult r =
      call(1, {image.get(), table.get(), origin.get(), increment.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 0, 0, 0, 0}));
  EXPECT_EQ(r.lines, (Lines{kRight, kLeft}));
}

TEST_F(Lutwarp, RefusedResultIsReportedInBothExitModes) {
  Array image = mexhost::row({1, 2});
  Array table = mexhost::row({0, 10, 20});
  Array s = mexhost::scalar(1);
  for (mexhost::ErrorExit exit : {mexhost::ErrorExit::exception, mexhost::ErrorExit::longjmp}) {
    const mexhost::CallResult r =
        call(1, {image.get(), table.get(), s.get(), s.get()}, {exit, 0});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Cannot allocate result matrix");
    EXPECT_TRUE(r.lines.empty());
  }
}

// NaN payloads pass through the mapping; the case table matches any NaN.
TEST_F(Lutwarp, NaNPayloadsPassThrough) {
  for (const double payload : {std::nan("0x1234"), -std::nan("0x5"), std::nan("")}) {
    const Mapped m = run_row({payload, 1.5}, {0, 10, 20}, 0, 1);
    EXPECT_TRUE(same_bits(m.values, {payload, 15}));
  }
}

// Random images long enough for every vector path, with special values, at
// several table lengths, origins and increments, against the literal loop.
TEST_F(Lutwarp, RandomImagesMatchTheLiteralLoop) {
  std::mt19937_64 rng(20240611);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e300, -1e300, 4.9e-324};
  for (int32_t n : {2, 3, 17, 256}) {
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE(testing::Message() << "n " << n << " trial " << trial);
      std::uniform_real_distribution<double> entry(-50, 50);
      std::vector<double> lut(static_cast<size_t>(n));
      for (double &v : lut) v = entry(rng);
      const double origin = std::uniform_real_distribution<double>(-20, 20)(rng);
      const double increment = std::uniform_real_distribution<double>(0.01, 3)(rng);
      const double span = increment * (n - 1);
      std::uniform_real_distribution<double> inside(origin - 0.2 * span, origin + 1.2 * span);
      std::uniform_int_distribution<int> pick(0, 99);
      const size_t count = 1000 + static_cast<size_t>(trial) * 37;
      std::vector<double> image(count);
      for (double &v : image) {
        const int r = pick(rng);
        v = r < 4 ? specials[r % 8] : r < 8 ? specials[r] : inside(rng);
      }
      // The warning elements somewhere past the start, or not at all.
      if (trial % 3 == 1)
        for (double &v : image)
          if (v < origin || v > origin + span) v = origin;
      const int32_t warnings = trial % 2 == 0 ? 1 : 0;
      Array w = mexhost::scalar(warnings);
      const Mapped m = run_row(image, lut, origin, increment, w.get());
      const Mapped ref = literal(image, lut, origin, increment, warnings);
      EXPECT_TRUE(same_bits(m.values, ref.values));
      EXPECT_EQ(m.lines, ref.lines);
    }
  }
}
// An image of 2^20 + 13 elements (8 MB) through the whole call.
TEST_F(Lutwarp, LargeImageMatchesTheLiteralLoop) {
  std::mt19937_64 rng(31);
  std::vector<double> lut(256);
  for (size_t i = 0; i < lut.size(); ++i) lut[i] = std::sqrt(static_cast<double>(i)) - 3;
  std::uniform_real_distribution<double> x(-0.1, 1.1);
  std::vector<double> image((size_t{1} << 20) + 13);
  for (double &v : image) v = x(rng);
  image[4321] = kNaN;
  const Mapped m = run_row(image, lut, 0, 1.0 / 255);
  const Mapped ref = literal(image, lut, 0, 1.0 / 255, 1);
  EXPECT_TRUE(same_bits(m.values, ref.values));
  EXPECT_EQ(m.lines, ref.lines);
}
}  // namespace
