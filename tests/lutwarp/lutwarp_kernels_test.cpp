// The lutwarp mapping kernel of every instruction set built here (those this
// machine runs), called directly, against the literal loop run one element at
// a time: every result bit and the first left and right elements.
#include "lutwarp_core.hpp"
#include "lutwarp_literal.hpp"
#include "plugin_test.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using testing_support::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs one path, writing the result `offset` doubles into a fresh buffer
// (so the vector stores meet more than one alignment), and returns the result.
lutwarp::Firsts run_kernel(simd::Isa isa, const std::vector<double> &image,
                           std::vector<double> &result, const lutwarp::Table &t, bool watch,
                           size_t offset) {
  const auto count = static_cast<int32_t>(image.size());
  std::vector<double> buffer(image.size() + 8, -123.0);
  double *out = buffer.data() + offset;
  const lutwarp::Firsts f = simd::dispatch(isa, [&](auto set) {
    return lutwarp::map<set.value>(image.data(), out, count, t, watch);
  });
  result.assign(out, out + count);
  // Nothing written outside the result.
  for (size_t k = 0; k < buffer.size(); ++k)
    if (k < offset || k >= offset + image.size()) {
      EXPECT_EQ(buffer[k], -123.0) << k;
    }
  return f;
}

struct Expected {
  std::vector<double> values;
  int32_t first_left, first_right;  // the count when none
  std::vector<std::string> lines;   // the whole loop's console lines
};

// The literal loop over the whole image for the lines, and over each element
// alone for its value and its side.
Expected literal(const std::vector<double> &image, const lutwarp::Table &t) {
  const auto count = static_cast<int32_t>(image.size());
  Expected e{std::vector<double>(image.size()), count, count, {}};
  std::vector<double> whole(image.size());
  lutwarp_literal::apply_lut(image.data(), whole.data(), count, t.lut, t.n, t.origin, t.increment,
                           1, [&](const char *text) { e.lines.emplace_back(text); });
  for (int32_t k = 0; k < count; ++k) {
    std::string line;
    lutwarp_literal::apply_lut(&image[k], &e.values[k], 1, t.lut, t.n, t.origin, t.increment, 1,
                             [&](const char *text) { line = text; });
    if (line.find("left") != std::string::npos && e.first_left == count) e.first_left = k;
    if (line.find("right") != std::string::npos && e.first_right == count) e.first_right = k;
  }
  EXPECT_TRUE(same_bits(whole, e.values)) << "element-wise and whole loops differ";
  return e;
}

// The lines the plug-in prints for these first elements.
std::vector<std::string> lines_of(const lutwarp::Firsts &f, int32_t count) {
  const std::string left = "Warning: Extrapolating to left of lookup table...\n";
  const std::string right = "Warning: Extrapolating to right of lookup table...\n";
  std::vector<std::string> lines;
  if (f.left < count && f.right < count)
    return f.left < f.right ? std::vector<std::string>{left, right}
                            : std::vector<std::string>{right, left};
  if (f.left < count) lines.push_back(left);
  if (f.right < count) lines.push_back(right);
  return lines;
}

class Kernels : public ::testing::TestWithParam<simd::Isa> {
 protected:
  void SetUp() override {
    if (!simd::runs(GetParam())) GTEST_SKIP() << simd::name(GetParam()) << " does not run here";
  }

  // Every result bit and the first elements, watching and not, at two
  // alignments of the result, reading no entry outside the table.
  void check(const std::vector<double> &image, const lutwarp::Table &reference) {
    const Expected e = literal(image, reference);
    const auto count = static_cast<int32_t>(image.size());
    // The kernels get the table between poison entries: reading any of them
    // would show in the results.
    std::vector<double> padded(static_cast<size_t>(reference.n) + 16, 7.7e77);
    std::copy(reference.lut, reference.lut + reference.n, padded.begin() + 8);
    lutwarp::Table t = reference;
    t.lut = padded.data() + 8;
    for (size_t offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "result at offset " << offset);
      std::vector<double> result;
      const lutwarp::Firsts watched = run_kernel(GetParam(), image, result, t, true, offset);
      EXPECT_TRUE(same_bits(result, e.values));
      EXPECT_EQ(watched.left, e.first_left);
      EXPECT_EQ(watched.right, e.first_right);
      EXPECT_EQ(lines_of(watched, count), e.lines);
      const lutwarp::Firsts quiet = run_kernel(GetParam(), image, result, t, false, offset);
      EXPECT_TRUE(same_bits(result, e.values));
      EXPECT_EQ(quiet.left, count);
      EXPECT_EQ(quiet.right, count);
    }
  }
};

// Every first-left and first-right lane pair in a 32-element image, so each
// lane of each vector width is met first, second, or alone.
TEST_P(Kernels, FirstElementsOfEachSideAtEveryLane) {
  const std::vector<double> lut{1, 4, 9, 16, 25};
  const lutwarp::Table t{lut.data(), 5, 0.5, 0.25};  // positions 0 .. 4 from 0.5 .. 1.5
  for (int32_t left = -1; left < 32; ++left) {
    for (int32_t right = -1; right < 32; ++right) {
      if (left == right && left >= 0) continue;
      SCOPED_TRACE(testing::Message() << "left at " << left << ", right at " << right);
      std::vector<double> image(32, 0.9);
      if (left >= 0) image[static_cast<size_t>(left)] = 0.25;    // position -1
      if (right >= 0) image[static_cast<size_t>(right)] = 1.5;   // position 4 = n - 1
      // Later elements of the same kinds must not move the first ones.
      for (int32_t k = left + 1; k >= 1 && k < 32; k += 5)
        if (k != right) image[static_cast<size_t>(k)] = -7;
      for (int32_t k = right + 1; k >= 1 && k < 32; k += 7)
        if (k != left) image[static_cast<size_t>(k)] = 9;
      check(image, t);
    }
  }
}

// Each length up to a few vectors, so every tail is met.
TEST_P(Kernels, EveryTailLength) {
  std::mt19937_64 rng(7);
  std::vector<double> lut(9);
  std::uniform_real_distribution<double> entry(-5, 5);
  for (double &v : lut) v = entry(rng);
  const lutwarp::Table t{lut.data(), 9, -3, 0.75};
  std::uniform_real_distribution<double> x(-6, 6);
  for (size_t count = 0; count <= 41; ++count) {
    SCOPED_TRACE(count);
    std::vector<double> image(count);
    for (double &v : image) v = x(rng);
    check(image, t);
  }
}

// Positions on and next to the edges where the index is clamped, and every
// kind of special value, in images and tables.
TEST_P(Kernels, EdgesAndSpecialValues) {
  const double positions[] = {-1.0,
                              std::nextafter(-1.0, 0.0),
                              std::nextafter(-1.0, -2.0),
                              -0.5,
                              -0.0,
                              0.0,
                              4.9e-324,
                              -4.9e-324,
                              0.999999,
                              1.0,
                              2.5,
                              5.0,
                              6.0,
                              std::nextafter(6.0, 0.0),
                              std::nextafter(6.0, 7.0),
                              7.0,
                              2147483647.0,
                              2147483647.5,
                              2147483648.0,
                              -2147483648.0,
                              -2147483648.5,
                              -2147483649.0,
                              1e300,
                              -1e300,
                              kInf,
                              -kInf,
                              kNaN,
                              std::nan("0x5"),
                              -kNaN};
  std::mt19937_64 rng(11);
  struct Setup {
    const char *name;
    std::vector<double> lut;
    double origin, increment;
  };
  const Setup setups[] = {
      {"plain table, unit step", {0, 10, 20, 35, 35, -4, 8}, 0, 1},
      {"step of a tenth", {3, -1, 0.5, 2, 2, 7, 1e-3}, 2.5, 0.1},
      {"tiny step", {1, 2, 3, 4, 5, 6, 7}, -1, 1e-300},
      {"huge step", {1, 2, 3, 4, 5, 6, 7}, 1, 1e300},
      {"infinite step", {1, 2, 3, 4, 5, 6, 7}, 0, kInf},
      {"infinite and zero entries", {kInf, kInf, -0.0, 0.0, -kInf, 5, -kInf}, 0, 1},
      {"NaN entries", {kNaN, 1, 2, kNaN, kNaN, 3, kNaN}, 0, 1},
      {"subnormal entries", {4.9e-324, -4.9e-324, 0, 1e-310, -1e-310, 0, 2e-323}, 0, 1},
      {"NaN origin", {0, 1, 2, 3, 4, 5, 6}, kNaN, 1},
      {"infinite origin", {0, 1, 2, 3, 4, 5, 6}, -kInf, 2},
  };
  for (const Setup &s : setups) {
    SCOPED_TRACE(s.name);
    const lutwarp::Table t{s.lut.data(), static_cast<int32_t>(s.lut.size()), s.origin,
                           s.increment};
    // Images from the positions (each alone, then shuffled together).
    std::vector<double> image;
    for (double p : positions) image.push_back(s.origin + p * s.increment);
    for (double p : positions) image.push_back(p);  // the raw values as elements too
    check(image, t);
    for (int round = 0; round < 20; ++round) {
      std::shuffle(image.begin(), image.end(), rng);
      check(image, t);
    }
  }
}

// Long random images at the benchmark's table length and at two entries.
TEST_P(Kernels, LongRandomImages) {
  std::mt19937_64 rng(99);
  for (int32_t n : {2, 256}) {
    std::vector<double> lut(static_cast<size_t>(n));
    std::normal_distribution<double> entry(0, 30);
    for (double &v : lut) v = entry(rng);
    const double origin = -12.5, increment = 0.37;
    const lutwarp::Table t{lut.data(), n, origin, increment};
    std::uniform_real_distribution<double> x(origin - 5, origin + increment * n + 5);
    std::vector<double> image(20011);
    for (double &v : image) v = x(rng);
    for (size_t k = 0; k < image.size(); k += 997) image[k] = kNaN;
    SCOPED_TRACE(n);
    check(image, t);
  }
}

constexpr simd::IsaList kBuilt = simd::built();
INSTANTIATE_TEST_SUITE_P(EveryBuiltSet, Kernels,
                         ::testing::ValuesIn(kBuilt.isa, kBuilt.isa + kBuilt.count),
                         [](const ::testing::TestParamInfo<simd::Isa> &p) {
                           return std::string(simd::name(p.param));
                         });

}  // namespace
