// lutwarp through the embedded host: mappings, warnings, checks and messages,
// and inputs outside the usual range, compared with hand arithmetic and with
// the literal loop.
#include "lut_reference.hpp"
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
    lut_reference::apply_lut(image.data(), m.values.data(), static_cast<int32_t>(image.size()),
                             lut.data(), static_cast<int32_t>(lut.size()), origin, increment,
                             warnings, [&](const char *text) {
                               std::string line(text);
                               line.pop_back();  // the line feed
                               m.lines.push_back(line);
                             });
    return m;
  }
};

// The table [0 10 20] at origin 0, increment 1 unless stated.
TEST_F(Lutwarp, MapsAndWarnsAsTheLiteralLoop) {
  struct Case {
    const char *name;
    std::vector<double> image;
    double origin, increment;
    std::vector<double> expected;
    Lines lines;
  };
  const Case cases[] = {
      {"inside, then the last entry", {0.5, 1, 2, 3}, 0, 1, {5, 10, 20, 30}, {kRight}},
      {"last entry alone warns", {2}, 0, 1, {20}, {kRight}},
      {"just below the last entry", {1.75}, 0, 1, {17.5}, {}},
      {"between -1 and 0: no warning", {-0.5, -0.999}, 0, 1, {-5, 10 * -0.999}, {}},
      {"position -1 warns", {-1}, 0, 1, {-10}, {kLeft}},
      {"left twice, one line", {-1.5, -3}, 0, 1, {-15, -30}, {kLeft}},
      {"both sides, left first", {-2, 5, -3, 6}, 0, 1, {-20, 50, -30, 60}, {kLeft, kRight}},
      {"both sides, right first", {6, 1, -3, -2}, 0, 1, {60, 10, -30, -20}, {kRight, kLeft}},
      {"origin and increment", {4, 2.5}, 1, 2, {15, 7.5}, {}},
      {"origin and increment, both ends", {-1, 5, 0}, 1, 2, {-10, 20, -5}, {kLeft, kRight}},
      {"exact entries", {0, 1}, 0, 1, {0, 10}, {}},
      {"zero and minus zero", {0.0, -0.0}, 0, 1, {0.0, 0.0}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Mapped m = run_row(c.image, {0, 10, 20}, c.origin, c.increment);
    EXPECT_TRUE(same_bits(m.values, c.expected));
    EXPECT_EQ(m.lines, c.lines);
    const Mapped ref = literal(c.image, {0, 10, 20}, c.origin, c.increment, 1);
    EXPECT_TRUE(same_bits(m.values, ref.values));
    EXPECT_EQ(m.lines, ref.lines);
  }
}

TEST_F(Lutwarp, IncrementNotAboveZeroGivesTheFirstEntryWithoutWarnings) {
  const std::vector<double> image{-100, 0, 0.5, 7, 1e300, kNaN, -kInf};
  for (double increment : {0.0, -0.0, -1.0, -kInf, kNaN}) {
    SCOPED_TRACE(increment);
    const Mapped m = run_row(image, {-3.5, 10, 20}, 0, increment);
    EXPECT_TRUE(same_bits(m.values, std::vector<double>(image.size(), -3.5)));
    EXPECT_TRUE(m.lines.empty());
  }
  // A table of one entry is enough then, and minus zero stays minus zero.
  const Mapped one = run_row({1, 2, 3}, {-0.0}, 0, 0);
  EXPECT_TRUE(same_bits(one.values, {-0.0, -0.0, -0.0}));
}

TEST_F(Lutwarp, WarningsSwitchIsTruncatedTowardZero) {
  struct Case {
    double warnings;
    bool printed;
  };
  const Case cases[] = {{0, false},    {-0.0, false},    {0.5, false},  {-0.9, false},
                        {1, true},     {2, true},        {-1, true},    {0.99999, false},
                        {1e10, true},  {-1e10, true},    {kInf, true},  {-kInf, true},
                        {kNaN, true},  {2147483648.0, true}, {-2147483648.5, true}};
  const std::vector<double> image{-2, 5, -3, 6, 1.5};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.warnings);
    Array w = mexhost::scalar(c.warnings);
    const Mapped m = run_row(image, {0, 10, 20}, 0, 1, w.get());
    EXPECT_TRUE(same_bits(m.values, {-20, 50, -30, 60, 15}));
    EXPECT_EQ(m.lines, (c.printed ? Lines{kLeft, kRight} : Lines{}));
  }
  const Mapped absent = run_row(image, {0, 10, 20}, 0, 1);
  EXPECT_EQ(absent.lines, (Lines{kLeft, kRight}));
}

TEST_F(Lutwarp, ResultHasTheShapeOfTheImageAndRowOrColumnTablesAgree) {
  const std::vector<double> values{0.25, -1, 3.5, 1, 2.75, 0};
  const std::vector<double> expected{2.5, -10, 35, 10, 27.5, 0};
  Array image = mexhost::real(2, 3, values);
  Array row = mexhost::row({0, 10, 20});
  Array column = mexhost::column({0, 10, 20});
  for (const mxArray *table : {row.get(), column.get()}) {
    const Mapped m = run(image.get(), table, 0, 1);
    EXPECT_EQ(m.dims, (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(same_bits(m.values, expected));
    EXPECT_EQ(m.lines, (Lines{kLeft, kRight}));
  }
  // Trailing dimensions fold into the columns; the image stays as it was.
  Array cube = mexhost::nd({1, 3, 2}, values);
  const Mapped m = run(cube.get(), row.get(), 0, 1);
  EXPECT_EQ(m.dims, (std::vector<int32_t>{1, 6}));
  EXPECT_TRUE(same_bits(m.values, expected));
  EXPECT_TRUE(same_bits(mexhost::values(cube.get()), values));
  EXPECT_TRUE(same_bits(mexhost::values(image.get()), values));
}

TEST_F(Lutwarp, EmptyImageGivesAnEmptyResultWithoutReadingTheTable) {
  Array empty_table = mexhost::real(1, 0);
  Array one_entry = mexhost::row({5});
  Array good = mexhost::row({0, 10, 20});
  for (auto shape : {std::vector<int32_t>{0, 0}, {0, 5}, {3, 0}}) {
    Array image = mexhost::real(shape[0], shape[1]);
    for (const mxArray *table : {empty_table.get(), one_entry.get(), good.get()}) {
      const Mapped m = run(image.get(), table, 0, 1);
      EXPECT_EQ(m.dims, shape);
      EXPECT_TRUE(m.values.empty());
      EXPECT_TRUE(m.lines.empty());
    }
  }
}

TEST_F(Lutwarp, OutputIsMadeWhateverTheOutputCount) {
  Array image = mexhost::row({1.5});
  Array table = mexhost::row({0, 10, 20});
  for (int32_t nlhs : {0, 1}) {
    const Mapped m = run(image.get(), table.get(), 0, 1, nullptr, nlhs);
    EXPECT_TRUE(same_bits(m.values, {15}));
  }
}

TEST_F(Lutwarp, InputsPastTheFifthAreIgnored) {
  Array image = mexhost::row({-1, 3});
  Array table = mexhost::row({0, 10, 20});
  Array origin = mexhost::scalar(0);
  Array increment = mexhost::scalar(1);
  Array warnings = mexhost::scalar(0);
  Array junk = mexhost::chars("junk");
  const mexhost::CallResult r = call(
      1, {image.get(), table.get(), origin.get(), increment.get(), warnings.get(), junk.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {-10, 30}));
  EXPECT_TRUE(r.lines.empty());
}

// Each case fails one check, and later checks too where that shows the order.
TEST_F(Lutwarp, ChecksRunInOrderWithTheirMessages) {
  Array good_image = mexhost::row({1, 2});
  Array good_table = mexhost::row({0, 10, 20});
  Array good_scalar = mexhost::scalar(1);
  Array single = mexhost::single(1, 2, {1, 2});
  Array int32 = mexhost::int32(1, 2, {1, 2});
  Array logical = mexhost::logical(1, 2, {1, 0});
  Array chars = mexhost::chars("ab");
  Array sparse = mexhost::sparse(1, 3, {0, 10, 0});
  Array complex = mexhost::complex(1, 3, {0, 10, 20}, {0, 1, 0});
  Array square = mexhost::real(2, 2, {0, 1, 2, 3});
  Array wide = mexhost::real(0, 3);
  Array pair = mexhost::row({1, 2});
  Array empty = mexhost::real(0, 0);
  Array complex_scalar = mexhost::complex(1, 1, {1}, {1});
  Array single_scalar = mexhost::single(1, 1, {1});
  Array sparse_scalar = mexhost::sparse(1, 1, {1});

  const mxArray *img = good_image.get(), *lut = good_table.get(), *s = good_scalar.get();
  struct Case {
    std::vector<const mxArray *> inputs;
    const char *message;
  };
  const Case cases[] = {
      {{}, "requres  at least 4 args."},
      {{img, lut, s}, "requres  at least 4 args."},
      {{single.get(), lut, s}, "requres  at least 4 args."},
      {{single.get(), lut, s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{int32.get(), lut, s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{logical.get(), lut, s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{chars.get(), lut, s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{sparse.get(), lut, s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{complex.get(), square.get(), s, s}, "IMAGE arg must be a real non-sparse matrix."},
      {{img, single.get(), s, s}, "LUT arg must be a real non-sparse matrix."},
      {{img, sparse.get(), s, s}, "LUT arg must be a real non-sparse matrix."},
      {{img, complex.get(), s, s}, "LUT arg must be a real non-sparse matrix."},
      {{img, chars.get(), complex.get(), s}, "LUT arg must be a real non-sparse matrix."},
      {{img, square.get(), s, s}, "Lookup table must be a row or column vector."},
      {{img, wide.get(), s, s}, "Lookup table must be a row or column vector."},
      {{img, empty.get(), pair.get(), s}, "Lookup table must be a row or column vector."},
      {{img, lut, pair.get(), s}, "ORIGIN arg must be a real scalar."},
      {{img, lut, empty.get(), s}, "ORIGIN arg must be a real scalar."},
      {{img, lut, complex_scalar.get(), s}, "ORIGIN arg must be a real scalar."},
      {{img, lut, sparse_scalar.get(), pair.get()}, "ORIGIN arg must be a real scalar."},
      {{img, lut, s, pair.get()}, "INCREMENT arg must be a real scalar."},
      {{img, lut, s, single_scalar.get()}, "INCREMENT arg must be a real scalar."},
      {{img, lut, s, chars.get(), complex.get()}, "INCREMENT arg must be a real scalar."},
      {{img, lut, s, s, pair.get()}, "WARNINGS arg must be a real scalar."},
      {{img, lut, s, s, empty.get()}, "WARNINGS arg must be a real scalar."},
      {{img, lut, s, s, complex_scalar.get()}, "WARINGS arg must be a real scalar."},
      {{img, lut, s, s, single_scalar.get()}, "WARINGS arg must be a real scalar."},
      {{img, lut, s, s, logical.get()}, "WARINGS arg must be a real scalar."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    expect_error(1, c.inputs, c.message);
  }
}

TEST_F(Lutwarp, TablesTooShortForTheMappingAreRefused) {
  Array image = mexhost::row({0.5, 7});
  Array empty_row = mexhost::real(1, 0);
  Array empty_column = mexhost::real(0, 1);
  Array one = mexhost::row({4});
  Array zero = mexhost::scalar(0);
  Array positive = mexhost::scalar(0.5);
  Array nan = mexhost::scalar(kNaN);
  Array origin = mexhost::scalar(0);
  const char *no_entry = "LUT arg must have at least one entry.";
  const char *one_entry = "LUT arg must have at least two entries when INCREMENT is positive.";
  for (const mxArray *table : {empty_row.get(), empty_column.get()})
    for (const mxArray *increment : {zero.get(), positive.get(), nan.get()})
      expect_error(1, {image.get(), table, origin.get(), increment}, no_entry);
  expect_error(1, {image.get(), one.get(), origin.get(), positive.get()}, one_entry);
  // Not above zero: entry 0 alone is used.
  for (const mxArray *increment : {zero.get(), nan.get()}) {
    const Mapped m = run(image.get(), one.get(), 0, mxGetPr(increment)[0]);
    EXPECT_TRUE(same_bits(m.values, {4, 4}));
  }
}

TEST_F(Lutwarp, ImagesOfTwoToThe31ElementsAreRefused) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  Array huge = mexhost::huge(65536, 32768);
  Array table = mexhost::row({0, 10, 20});
  Array s = mexhost::scalar(1);
  expect_error(1, {huge.get(), table.get(), s.get(), s.get()},
               "IMAGE arg must have fewer than 2^31 elements.");
  // The size is checked right after the class.
  Array single = mexhost::single(1, 1, {1});
  expect_error(1, {huge.get(), single.get(), s.get(), s.get()},
               "IMAGE arg must have fewer than 2^31 elements.");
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

// NaN, infinite and huge positions: no undefined conversion, NaN in gives
// NaN out, and the extrapolation lines hold however far out a position is.
TEST_F(Lutwarp, NaNInfiniteAndHugePositions) {
  const std::vector<double> lut{0, 10, 20};
  volatile double infinity = kInf;
  const double inf_minus_inf = infinity - infinity;  // the NaN this machine makes
  struct Case {
    const char *name;
    std::vector<double> image;
    double origin;
    std::vector<double> expected;
    Lines lines;
  };
  const Case cases[] = {
      {"NaN element", {kNaN, 1.5}, 0, {kNaN, 15}, {}},
      {"NaN origin", {1, -5, 50}, kNaN, {kNaN, kNaN, kNaN}, {}},
      {"infinite elements", {kInf, -kInf}, 0, {kInf, -kInf}, {kRight, kLeft}},
      {"infinite origin", {1, kInf}, kInf, {-kInf, inf_minus_inf}, {kLeft}},
      {"huge positions",
       {1e300, -1e300, 3e9, -3e9},
       0,
       {10 * (1e300 - 1) + 10, 10 * -1e300, 10 * (3e9 - 1) + 10, 10 * -3e9},
       {kRight, kLeft}},
      {"32-bit edges",
       {2147483647.5, 2147483648.0, -2147483648.5, -2147483649.0},
       0,
       {10 * (2147483647.5 - 1) + 10, 10 * (2147483648.0 - 1) + 10, 10 * -2147483648.5,
        10 * -2147483649.0},
       {kRight, kLeft}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Mapped m = run_row(c.image, lut, c.origin, 1);
    EXPECT_TRUE(same_bits(m.values, c.expected));
    EXPECT_EQ(m.lines, c.lines);
    const Mapped ref = literal(c.image, lut, c.origin, 1, 1);
    EXPECT_TRUE(same_bits(m.values, ref.values));
    EXPECT_EQ(m.lines, ref.lines);
  }
  // NaN payloads pass through.
  const double payload = std::nan("0x1234");
  const Mapped m = run_row({payload}, lut, 0, 1);
  EXPECT_TRUE(same_bits(m.values, {payload}));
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
