// The lutwarp kernels called directly, each path forced (scalar, SSE2, AVX2,
// AVX-512 where the machine has them), against the literal loop run one
// element at a time: every result bit and the first left and right elements.
#include "lut_map.hpp"
#include "lut_reference.hpp"
#include "plugin_test.hpp"
#include "simd_level.h"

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

enum class Path { scalar, sse2, avx2, avx512 };

const char *path_name(Path p) {
  switch (p) {
    case Path::scalar:
      return "scalar";
    case Path::sse2:
      return "sse2";
    case Path::avx2:
      return "avx2";
    default:
      return "avx512";
  }
}

bool path_available(Path p) {
  switch (p) {
    case Path::scalar:
      return true;
    case Path::sse2:
      return simd::available(simd::Level::sse2);
    case Path::avx2:
      return simd::available(simd::Level::avx2);
    default:
      return simd::available(simd::Level::avx512);
  }
}

// Runs one path, writing the result `offset` doubles into a fresh buffer
// (so the vector stores meet more than one alignment), and returns the result.
lut_map::Firsts run_path(Path p, const std::vector<double> &image, std::vector<double> &result,
                         const lut_map::Table &t, bool watch, size_t offset) {
  const auto count = static_cast<int32_t>(image.size());
  std::vector<double> buffer(image.size() + 8, -123.0);
  double *out = buffer.data() + offset;
  lut_map::Firsts f{-1, -1};
  switch (p) {
    case Path::scalar:
      f = lut_map::map_scalar(image.data(), out, count, t, watch);
      break;
    case Path::sse2:
      f = lut_map::map_with(simd::Level::sse2, image.data(), out, count, t, watch);
      break;
    case Path::avx2:
      f = lut_map::map_with(simd::Level::avx2, image.data(), out, count, t, watch);
      break;
    default:
      f = lut_map::map_with(simd::Level::avx512, image.data(), out, count, t, watch);
      break;
  }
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
Expected literal(const std::vector<double> &image, const lut_map::Table &t) {
  const auto count = static_cast<int32_t>(image.size());
  Expected e{std::vector<double>(image.size()), count, count, {}};
  std::vector<double> whole(image.size());
  lut_reference::apply_lut(image.data(), whole.data(), count, t.lut, t.n, t.origin, t.increment,
                           1, [&](const char *text) { e.lines.emplace_back(text); });
  for (int32_t k = 0; k < count; ++k) {
    std::string line;
    lut_reference::apply_lut(&image[k], &e.values[k], 1, t.lut, t.n, t.origin, t.increment, 1,
                             [&](const char *text) { line = text; });
    if (line.find("left") != std::string::npos && e.first_left == count) e.first_left = k;
    if (line.find("right") != std::string::npos && e.first_right == count) e.first_right = k;
  }
  EXPECT_TRUE(same_bits(whole, e.values)) << "element-wise and whole loops differ";
  return e;
}

// The lines the plug-in prints for these first elements.
std::vector<std::string> lines_of(const lut_map::Firsts &f, int32_t count) {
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

class Kernels : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!path_available(GetParam()))
      GTEST_SKIP() << path_name(GetParam()) << " is not available on this machine";
  }

  // Every result bit and the first elements, watching and not, at two
  // alignments of the result, reading no entry outside the table.
  void check(const std::vector<double> &image, const lut_map::Table &reference) {
    const Expected e = literal(image, reference);
    const auto count = static_cast<int32_t>(image.size());
    // The kernels get the table between poison entries: reading any of them
    // would show in the results.
    std::vector<double> padded(static_cast<size_t>(reference.n) + 16, 7.7e77);
    std::copy(reference.lut, reference.lut + reference.n, padded.begin() + 8);
    lut_map::Table t = reference;
    t.lut = padded.data() + 8;
    for (size_t offset : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "result at offset " << offset);
      std::vector<double> result;
      const lut_map::Firsts watched = run_path(GetParam(), image, result, t, true, offset);
      EXPECT_TRUE(same_bits(result, e.values));
      EXPECT_EQ(watched.left, e.first_left);
      EXPECT_EQ(watched.right, e.first_right);
      EXPECT_EQ(lines_of(watched, count), e.lines);
      const lut_map::Firsts quiet = run_path(GetParam(), image, result, t, false, offset);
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
  const lut_map::Table t{lut.data(), 5, 0.5, 0.25};  // positions 0 .. 4 from 0.5 .. 1.5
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
  const lut_map::Table t{lut.data(), 9, -3, 0.75};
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
    const lut_map::Table t{s.lut.data(), static_cast<int32_t>(s.lut.size()), s.origin,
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
    const lut_map::Table t{lut.data(), n, origin, increment};
    std::uniform_real_distribution<double> x(origin - 5, origin + increment * n + 5);
    std::vector<double> image(20011);
    for (double &v : image) v = x(rng);
    for (size_t k = 0; k < image.size(); k += 997) image[k] = kNaN;
    SCOPED_TRACE(n);
    check(image, t);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Kernels,
                         ::testing::Values(Path::scalar, Path::sse2, Path::avx2, Path::avx512),
                         [](const ::testing::TestParamInfo<Path> &p) {
                           return std::string(path_name(p.param));
                         });

TEST(KernelDispatch, UsesAPathTheMachineHasWithTheSameResults) {
  const std::vector<double> lut{0, 10, 20};
  const lut_map::Table t{lut.data(), 3, 0, 1};
  const std::vector<double> image{-2, 5, -3, 6, 0.5, 1, 2, 3, kNaN, 1.25, -0.5};
  std::vector<double> result(image.size());
  const lut_map::Firsts f =
      lut_map::map(image.data(), result.data(), static_cast<int32_t>(image.size()), t, true);
  EXPECT_TRUE(same_bits(result, {-20, 50, -30, 60, 5, 10, 20, 30, kNaN, 12.5, -5}));
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.right, 1);
}

}  // namespace
