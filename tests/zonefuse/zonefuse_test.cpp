// The zonefuse plug-in through the embedded host, where the case table
// (tests/cases/zonefuse.json, which holds the worked examples, the messages
// and the order of the checks) cannot reach: labels against the literal
// reference on random graphs, inputs of 2^31 elements, and array creations
// and allocations refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "literal_zonefuse.hpp"
#include "mexhost.hpp"
#include "plugin_test.hpp"
#include "sanitizers.hpp"
#include "address_space.hpp"
#include "random_graph.hpp"

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#endif

namespace {

using mexhost::ErrorExit;
using testing_support::same_bits;
using zonefuse_testing::Graph;
using zonefuse_testing::GraphShape;

constexpr char kName[] = "zonefuse";
using Zonefuse = testing_support::PluginTest<kName>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

#if defined(__linux__)
constexpr bool kPrintsDiagnostics = true;
#else
constexpr bool kPrintsDiagnostics = false;
#endif

// The five inputs of one call, owned here.
struct Call {
  mexhost::Array pairs, similarity, count, scales, sizes;
  std::vector<const mxArray *> inputs() const {
    return {pairs.get(), similarity.get(), count.get(), scales.get(), sizes.get()};
  }
};

// pairs given row by row, as MATLAB shows them.
Call make_call(const std::vector<std::vector<double>> &pair_rows,
               const std::vector<double> &similarity, double count, mexhost::Array scales,
               const std::vector<double> &sizes) {
  const auto nadj = static_cast<int32_t>(pair_rows.size());
  std::vector<double> pairs(2 * pair_rows.size());
  for (size_t i = 0; i < pair_rows.size(); ++i) {
    pairs[i] = pair_rows[i][0];
    pairs[i + pair_rows.size()] = pair_rows[i][1];
  }
  return Call{mexhost::real(nadj, 2, pairs), mexhost::real(nadj, 1, similarity),
              mexhost::scalar(count), std::move(scales),
              mexhost::real(1, static_cast<int32_t>(sizes.size()), sizes)};
}

// The worked example's graph: regions 1-2 (similarity 0.9) and 2-3 (0.2).
Call worked_example(mexhost::Array scales, const std::vector<double> &sizes) {
  return make_call({{1, 2}, {2, 3}}, {0.9, 0.2}, 3, std::move(scales), sizes);
}

std::vector<std::string> diagnostics(int nadj, int m, int n, const std::string &count,
                                     int segs) {
  if (!kPrintsDiagnostics) return {};
  return {"nadj: " + std::to_string(nadj),
          "m: " + std::to_string(m) + ", n: " + std::to_string(n),
          "numSuperpixel: " + count + ", numSegmentation: " + std::to_string(segs)};
}

// One column per scale value, in the column-major order of `scales`, each
// the labels of that scale value alone.
TEST_F(Zonefuse, MatrixOfScalesGivesColumnsInColumnMajorOrder) {
  const Graph g =
      zonefuse_testing::grid_graph(GraphShape{12, 10, 3, false, true, 0, 20, 400, 10}, 3);
  const std::vector<double> scales = {0, 5000, 40, 1e5, 300, 2};  // 2 x 3, column-major
  Call c{mexhost::real(g.nadj, 2, g.pairs), mexhost::real(g.nadj, 1, g.similarity),
         mexhost::scalar(g.region_count), mexhost::real(2, 3, scales),
         mexhost::real(g.region_count, 1, g.sizes)};
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{g.region_count, 6}));
  const std::vector<double> labels = mexhost::values(r.outputs[0].get());
  const auto rows = static_cast<size_t>(g.region_count);
  for (size_t k = 0; k < scales.size(); ++k) {
    const std::vector<double> alone =
        literal_zonefuse::labels(g.pairs.data(), g.nadj, g.similarity.data(),
                                 g.region_count, &scales[k], 1, g.sizes.data());
    const std::vector<double> column(
        labels.begin() + static_cast<std::ptrdiff_t>(k * rows),
        labels.begin() + static_cast<std::ptrdiff_t>((k + 1) * rows));
    EXPECT_TRUE(same_bits(column, alone)) << "column " << k;
  }
  EXPECT_EQ(r.lines, diagnostics(g.nadj, 2, 3, std::to_string(g.region_count) + ".0", 6));
}

// --- against the literal reference --------------------------------------------

class ZonefuseLiteral : public Zonefuse {
 protected:
  // A graph's call, run through the plug-in and compared with the literal
  // steps (with set sizes of type Size) element for element.
  template <typename Size = int>
  ::testing::AssertionResult matches_literal(const Graph &g, const std::vector<double> &scales) {
    Call c{mexhost::real(g.nadj, 2, g.pairs), mexhost::real(g.nadj, 1, g.similarity),
           mexhost::scalar(g.region_count),
           mexhost::real(1, static_cast<int32_t>(scales.size()), scales),
           mexhost::real(g.region_count, 1, g.sizes)};
    mexhost::CallResult r = call(1, c.inputs());
    if (r.failed) return ::testing::AssertionFailure() << r.error;
    const std::vector<double> expected = literal_zonefuse::labels<Size>(
        g.pairs.data(), g.nadj, g.similarity.data(), g.region_count, scales.data(),
        static_cast<int>(scales.size()), g.sizes.data());
    if (!same_bits(mexhost::values(r.outputs[0].get()), expected))
      return ::testing::AssertionFailure() << "labels differ from the literal ones";
    // One scale value alone takes a path of its own on graphs of thousands
    // of edges.
    const auto rows = static_cast<std::ptrdiff_t>(g.region_count);
    for (size_t k = 0; k < scales.size(); ++k) {
      mexhost::Array one = mexhost::scalar(scales[k]);
      std::vector<const mxArray *> inputs = c.inputs();
      inputs[3] = one.get();
      mexhost::CallResult alone = call(1, inputs);
      if (alone.failed) return ::testing::AssertionFailure() << alone.error;
      const std::vector<double> column(expected.begin() + static_cast<std::ptrdiff_t>(k) * rows,
                                       expected.begin() + static_cast<std::ptrdiff_t>(k + 1) * rows);
      if (!same_bits(mexhost::values(alone.outputs[0].get()), column))
        return ::testing::AssertionFailure() << "scale value " << scales[k] << " alone differs";
    }
    return ::testing::AssertionSuccess();
  }
};

const std::vector<double> kScales = {0, 1e5, 250, -3, kNaN, kInf, 40, 3000, 1e-3, 1e40};

TEST_F(ZonefuseLiteral, MatchesTheLiteralReferenceOnRandomGraphs) {
  const GraphShape shapes[] = {
      {40, 30, 3, false, true, 0, 100, 600, 0}, {30, 30, 2, true, false, 0, 50, 500, 0},
      {25, 20, 4, false, true, 6, 1, 40, 50},  // ties, duplicate and self pairs
      {60, 5, 1, true, true, 3, 0, 5, 20},     // chains, sizes of 0
      {20, 20, 4, false, true, 0, 280, 320, 0},
      {70, 70, 3, true, true, 0, 100, 600, 0},  // enough edges for the wide radix digits
  };
  uint32_t seed = 2024;
  for (const GraphShape &shape : shapes) {
    Graph g = zonefuse_testing::grid_graph(shape, seed++);
    // Similarities beyond [0, 1] and infinite ones are numbers too.
    g.similarity[0] = kInf;
    g.similarity[1] = -kInf;
    g.similarity[2] = 1e300;
    g.similarity[3] = -2.5;
    EXPECT_TRUE(matches_literal(g, kScales)) << "seed " << seed;
  }
}

// Sizes of either sign and fractional ones, truncated toward zero: a set
// can shrink, and sets of size 0 or below have thresholds of either sign,
// infinite or NaN.
TEST_F(ZonefuseLiteral, SizesOfEitherSignMatchTheLiteralReference) {
  const GraphShape shapes[] = {
      {60, 40, 3, true, true, 0, -300, 600, 0},
      {50, 40, 4, false, true, 4, -50, 350, 40},  // ties, duplicate and self pairs
      {80, 20, 2, true, false, 0, -2, 2, 0},      // sizes near zero
  };
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> fraction(-0.99, 0.99);
  uint32_t seed = 404;
  for (const GraphShape &shape : shapes) {
    Graph g = zonefuse_testing::grid_graph(shape, seed++);
    for (size_t i = 0; i < g.sizes.size(); i += 3) g.sizes[i] += fraction(rng);
    EXPECT_TRUE(matches_literal(g, kScales)) << "seed " << seed;
  }
}

// Sizes near 2^31 - 1, so that unions pass the 32-bit range: the plug-in
// keeps set sizes in 64 bits, as the literal steps do with 64-bit sizes.
TEST_F(ZonefuseLiteral, SetSizesBeyond32BitsMatchTheLiteralStepsWith64BitSizes) {
  const GraphShape shapes[] = {
      {50, 40, 3, true, true, 0, 1, 3, 0},
      {40, 40, 4, false, true, 3, 1, 3, 10},
  };
  const std::vector<double> scales = {0, 1, 1e9, 1e10, 1e12, 1e20};
  uint32_t seed = 505;
  for (const GraphShape &shape : shapes) {
    Graph g = zonefuse_testing::grid_graph(shape, seed++);
    // Sizes of 1 to 3 become about 0.7, 1.4 and 2.1 x 10^9, and small sizes
    // here and there keep the sweep busy.
    for (size_t i = 0; i < g.sizes.size(); ++i)
      g.sizes[i] = i % 7 == 0 ? 100.0 : g.sizes[i] * 7.0e8;
    EXPECT_TRUE(matches_literal<long long>(g, scales)) << "seed " << seed;
  }
}

// --- inputs of 2^31 elements -------------------------------------------------

// Lazily mapped arrays of 2^31 elements, which no table can hold: the count
// check fires before anything is read, printed or created, with both exits.
TEST_F(Zonefuse, ScalesOf2To31ElementsAreRefused) {
  Call c{mexhost::real(0, 2), mexhost::real(0, 1), mexhost::scalar(3),
         mexhost::huge(65536, 32768), mexhost::row({1, 1, 1})};
  for (ErrorExit exit : {ErrorExit::exception, ErrorExit::longjmp}) {
    mexhost::CallResult r = call(1, c.inputs(), {exit, -1});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Error in merging adjacent regions: scales must have fewer than 2^31 elements");
    EXPECT_TRUE(r.console.empty()) << r.console;
  }
}

// A sizes array of 2^31 elements is fine: only the first R values are read.
TEST_F(Zonefuse, SizesOf2To31ElementsAreReadUpToR) {
  if (!mexhost::kHugeArraysReadable) GTEST_SKIP() << "huge arrays cannot be read here";
  Call c = make_call({{1, 2}}, {0.5}, 2, mexhost::scalar(0), {});
  c.sizes = mexhost::huge(65536, 32768);  // reads as zeros
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {1, 1}));
}

// --- allocation failures ------------------------------------------------------

class ZonefuseExits : public Zonefuse, public ::testing::WithParamInterface<ErrorExit> {};

TEST_P(ZonefuseExits, LabelsMatrixRefusedByTheHost) {
  Call c = worked_example(mexhost::row({0, 1000}), {400, 400, 500});
  mexhost::CallResult r = call(1, c.inputs(), {GetParam(), 0});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error,
            "Error in merging adjacent regions: cannot create the labels matrix");
  EXPECT_EQ(r.lines, diagnostics(2, 1, 2, "3.0", 2));
}

#if defined(__linux__)

// Lowers the address-space limit to the current use plus `headroom` bytes
// for one scope, so that the plug-in's heap allocations fail.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(size_t headroom) {
    getrlimit(RLIMIT_AS, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(in_use() + headroom);
    active_ = setrlimit(RLIMIT_AS, &lowered) == 0;
  }
  ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
  bool active() const { return active_; }

  static size_t in_use() {
    size_t pages = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  }

 private:
  rlimit saved_{};
  bool active_ = false;
};

// Large blocks always get their own mapping and go back to the system when
// freed, so an address-space limit refuses the plug-in's working arrays
// however earlier tests used the heap.
class LargeBlocksMapped : public ::testing::Environment {
 public:
  void SetUp() override { mallopt(M_MMAP_THRESHOLD, 256 * 1024); }
};
[[maybe_unused]] ::testing::Environment *const kLargeBlocksMapped =
    ::testing::AddGlobalTestEnvironment(new LargeBlocksMapped);

// Bytes the C heap has handed out. Small blocks cached by the allocator
// make it drift by a few kilobytes; a working array left behind would be
// megabytes.
int64_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// Four million regions, no pairs: a 32 MB labels matrix, then working
// memory: 16 MB of sizes, then 36 MB for the forest's nodes and ranks and
// 32 MB for its set sizes. The first headroom refuses the sizes, the second
// the set sizes; either way the diagnostics are out, the working memory is
// released and no array is left (the fixture checks arrays).
TEST_P(ZonefuseExits, HeapLimitReportsOutOfMemory) {
  if (testing_support::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's own allocator fails first under an address-space limit";
  if (!testing_support::address_space_limit_binds())
    GTEST_SKIP() << "this process ignores an address-space limit (as under qemu-user)";
  const int32_t regions = 4000000;
  Call c{mexhost::real(0, 2), mexhost::real(0, 1), mexhost::scalar(regions),
         mexhost::scalar(10), mexhost::huge(regions, 1)};
  for (size_t headroom : {size_t{40} << 20, size_t{90} << 20}) {
    const int64_t heap_before = heap_in_use();
    mexhost::CallResult r;
    {
      AddressSpaceLimit limit(headroom);
      ASSERT_TRUE(limit.active());
      r = call(1, c.inputs(), {GetParam(), -1});
    }
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Error in merging adjacent regions: out of memory")
        << "headroom " << (headroom >> 20) << " MB";
    EXPECT_EQ(r.lines, diagnostics(0, 1, 1, "4000000.0", 1));
    r = mexhost::CallResult{};
    EXPECT_LT(std::abs(heap_in_use() - heap_before), int64_t{1} << 16)
        << "headroom " << (headroom >> 20) << " MB";
  }
  // With the limit gone the same call succeeds.
  mexhost::CallResult ok = call(1, c.inputs());
  ASSERT_FALSE(ok.failed) << ok.error;
  EXPECT_EQ(mexhost::dims(ok.outputs[0].get()), (std::vector<int32_t>{regions, 1}));
}

#endif  // __linux__

INSTANTIATE_TEST_SUITE_P(BothExits, ZonefuseExits,
                         ::testing::Values(ErrorExit::exception, ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<ErrorExit> &param) {
                           return param.param == ErrorExit::exception
                                      ? std::string("Exception")
                                      : std::string("LongJmp");
                         });

}  // namespace
