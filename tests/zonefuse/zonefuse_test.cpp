// The zonefuse plug-in through the embedded host: worked examples, the
// diagnostic lines, shapes and errors, allocation failures, and labels
// against the literal reference on random graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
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

// --- worked examples --------------------------------------------------------

TEST_F(Zonefuse, WorkedExampleWithTwoScales) {
  Call c = worked_example(mexhost::row({0, 1000}), {400, 400, 500});
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{3, 2}));
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 1, 2, 1, 1, 1}));
  EXPECT_EQ(r.lines, diagnostics(2, 1, 2, "3.0", 2));
}

TEST_F(Zonefuse, WorkedExampleSweepColumns) {
  struct Case {
    std::vector<double> sizes;
    std::vector<double> column;
  };
  const Case cases[] = {
      {{400, 100, 500},
       {1, 1, 2}},  // 0 and 1 joined (100 < 300), then 500 and 500 kept apart
      {{100, 100, 500}, {1, 1, 1}},  // 0 under 1 (200), then 2 under 1 by rank
  };
  for (const Case &k : cases) {
    Call c = worked_example(mexhost::scalar(0), k.sizes);
    mexhost::CallResult r = call(1, c.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{3, 1}));
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), k.column));
    EXPECT_EQ(r.lines, diagnostics(2, 1, 1, "3.0", 1));
  }
}

TEST_F(Zonefuse, SweepIsOnePassAndLeavesSmallSets) {
  // One pair of 100 and 100: one set of 200 whatever the scale.
  Call c = make_call({{1, 2}}, {0.5}, 2, mexhost::row({0, 0.25, 1e6}), {100, 100});
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {1, 1, 1, 1, 1, 1}));
}

TEST_F(Zonefuse, SmallMeansBelowThreeHundred) {
  struct Case {
    std::vector<double> sizes;
    std::vector<double> column;
  };
  const Case cases[] = {
      {{299, 1000}, {1, 1}}, {{1000, 299}, {1, 1}},   {{300, 1000}, {0, 1}},
      {{1000, 300}, {0, 1}}, {{299.9, 1000}, {1, 1}},  // sizes are truncated
  };
  for (const Case &k : cases) {
    Call c = make_call({{1, 2}}, {0.5}, 2, mexhost::scalar(0), k.sizes);
    mexhost::CallResult r = call(1, c.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), k.column)) << k.sizes[0];
  }
}

TEST_F(Zonefuse, PairNamingOneRegionTwiceMergesNothing) {
  Call c = make_call({{2, 2}, {1, 1}}, {1.0, 1.0}, 2, mexhost::row({0, 1e9}), {10, 10});
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 1, 0, 1}));
}

TEST_F(Zonefuse, NoPairsGivesEveryRegionItsOwnLabel) {
  for (int32_t columns : {0, 1, 3}) {
    Call c{mexhost::real(0, 2), mexhost::real(0, columns), mexhost::scalar(4),
           mexhost::row({0, 5, 1e6}), mexhost::row({1, 2, 3, 4})};
    mexhost::CallResult r = call(1, c.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()),
                          {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(r.lines, diagnostics(0, 1, 3, "4.0", 3));
  }
}

TEST_F(Zonefuse, EmptyScalesGiveNoColumnsButStillPrint) {
  struct Case {
    int32_t m, n;
  };
  for (const Case k : {Case{1, 0}, Case{0, 0}, Case{0, 3}}) {
    Call c = worked_example(mexhost::real(k.m, k.n), {400, 400, 500});
    mexhost::CallResult r = call(1, c.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{3, 0}));
    EXPECT_EQ(r.lines, diagnostics(2, k.m, k.n, "3.0", 0));
  }
}

TEST_F(Zonefuse, NoRegions) {
  Call c{mexhost::real(0, 2), mexhost::real(0, 1), mexhost::scalar(0),
         mexhost::row({1, 2}), mexhost::real(0, 0)};
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(r.lines, diagnostics(0, 1, 2, "0.0", 2));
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

TEST_F(Zonefuse, FillsTheFirstSlotWhenNoOutputIsAsked) {
  Call c = worked_example(mexhost::row({0, 1000}), {400, 400, 500});
  mexhost::CallResult r = call(0, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 1, 2, 1, 1, 1}));
}

TEST_F(Zonefuse, ExtraInputsAreIgnored) {
  Call c = worked_example(mexhost::row({0, 1000}), {400, 400, 500});
  mexhost::Array extra = mexhost::chars("extra");
  std::vector<const mxArray *> inputs = c.inputs();
  inputs.push_back(extra.get());
  mexhost::CallResult r = call(1, inputs);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 1, 2, 1, 1, 1}));
}

// --- against the literal reference --------------------------------------------

TEST_F(Zonefuse, MatchesTheLiteralReferenceOnRandomGraphs) {
  const GraphShape shapes[] = {
      {40, 30, 3, false, true, 0, 100, 600, 0}, {30, 30, 2, true, false, 0, 50, 500, 0},
      {25, 20, 4, false, true, 6, 1, 40, 50},  // ties, duplicate and self pairs
      {60, 5, 1, true, true, 3, 0, 5, 20},     // chains, sizes of 0
      {20, 20, 4, false, true, 0, 280, 320, 0},
  };
  const std::vector<double> scales = {0, 1e5, 250, -3, kNaN, kInf, 40, 3000, 1e-3, 1e40};
  uint32_t seed = 2024;
  for (const GraphShape &shape : shapes) {
    Graph g = zonefuse_testing::grid_graph(shape, seed++);
    // Similarities beyond [0, 1] and infinite ones are numbers too.
    g.similarity[0] = kInf;
    g.similarity[1] = -kInf;
    g.similarity[2] = 1e300;
    g.similarity[3] = -2.5;
    Call c{mexhost::real(g.nadj, 2, g.pairs), mexhost::real(g.nadj, 1, g.similarity),
           mexhost::scalar(g.region_count),
           mexhost::real(1, static_cast<int32_t>(scales.size()), scales),
           mexhost::real(g.region_count, 1, g.sizes)};
    mexhost::CallResult r = call(1, c.inputs());
    ASSERT_FALSE(r.failed) << r.error;
    const std::vector<double> expected = literal_zonefuse::labels(
        g.pairs.data(), g.nadj, g.similarity.data(), g.region_count, scales.data(),
        static_cast<int>(scales.size()), g.sizes.data());
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), expected))
        << "seed " << seed;
  }
}

// --- input outside the contract ---------------------------------------------

struct ErrorCase {
  const char *what;
  std::function<std::vector<mexhost::Array>()> inputs;
  const char *message;
};

const char kInvalid[] = "Error in merging adjacent regions: invalid input";
const char kFive[] = "Error in merging adjacent regions: five inputs are required";

std::vector<mexhost::Array> good_inputs() {
  std::vector<mexhost::Array> v;
  v.push_back(mexhost::real(2, 2, {1, 2, 2, 3}));
  v.push_back(mexhost::column({0.9, 0.2}));
  v.push_back(mexhost::scalar(3));
  v.push_back(mexhost::row({0, 1000}));
  v.push_back(mexhost::row({400, 400, 500}));
  return v;
}

// The good inputs with input k replaced.
std::function<std::vector<mexhost::Array>()> with(size_t k,
                                                  std::function<mexhost::Array()> make) {
  return [k, make]() {
    std::vector<mexhost::Array> v = good_inputs();
    v[k] = make();
    return v;
  };
}

std::function<std::vector<mexhost::Array>()> first(size_t count) {
  return [count]() {
    std::vector<mexhost::Array> v = good_inputs();
    v.resize(count);
    return v;
  };
}

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.what; }

class ZonefuseErrors : public Zonefuse,
                       public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ZonefuseErrors, FailsBeforeAnythingIsPrintedOrCreated) {
  const ErrorCase &k = GetParam();
  const std::vector<mexhost::Array> owned = k.inputs();
  std::vector<const mxArray *> inputs;
  for (const auto &a : owned) inputs.push_back(a.get());
  for (ErrorExit exit : {ErrorExit::exception, ErrorExit::longjmp}) {
    mexhost::CallResult r = call(1, inputs, {exit, -1});
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, k.message);
    EXPECT_TRUE(r.console.empty()) << r.console;
  }
}

const std::string kPrefix = "Error in merging adjacent regions: ";
const std::string kBadRegion =
    kPrefix + "pairs must hold whole region numbers from 1 to numSuperpixel";
const std::string kBadSize = kPrefix + "sizes must be finite and not negative";
const std::string kSizesTooLarge = kPrefix + "sizes must add up to at most 2147483647";
const std::string kCountNotWhole =
    kPrefix + "numSuperpixel must be a whole number from 0 to 2147483647";
const std::string kNotReal[5] = {
    kPrefix + "pairs must be a real, full double array",
    kPrefix + "similarity must be a real, full double array",
    kPrefix + "numSuperpixel must be a real, full double array",
    kPrefix + "scales must be a real, full double array",
    kPrefix + "sizes must be a real, full double array"};
const std::string kNoSimilarity = kPrefix + "similarity must have at least one column";
const std::string kNotScalar = kPrefix + "numSuperpixel must be a scalar";
const std::string kTooManyScales = kPrefix + "scales must have at most 2147483647 values";
const std::string kTooManyLabels =
    kPrefix + "labels would have more than 2147483647 elements";
const std::string kTooFewSizes =
    kPrefix + "sizes must have at least numSuperpixel values";
const std::string kNaNSimilarity = kPrefix + "similarity must not be NaN";

const ErrorCase kErrorCases[] = {
    // Shapes, checked first.
    {"pairs with three columns", with(0, [] { return mexhost::real(2, 3); }), kInvalid},
    {"pairs with one column",
     with(0,
          [] {
            return mexhost::column({1, 2});
          }),
     kInvalid},
    {"similarity with another row count", with(1, [] { return mexhost::column({0.5}); }),
     kInvalid},
    {"similarity as a row",
     with(1,
          [] {
            return mexhost::row({0.9, 0.2});
          }),
     kInvalid},
    {"bad shape before too few inputs",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[0] = mexhost::real(2, 3);
       v.resize(3);
       return v;
     },
     kInvalid},
    {"bad shape before a bad class",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[1] = mexhost::column({0.5});
       v[2] = mexhost::chars("3");
       return v;
     },
     kInvalid},
    // Input count.
    {"no inputs", first(0), kFive},
    {"one input", first(1), kFive},
    {"four inputs", first(4), kFive},
    // Classes, in input order.
    {"pairs single",
     with(0,
          [] {
            return mexhost::single(2, 2, {1, 2, 2, 3});
          }),
     kNotReal[0].c_str()},
    {"pairs sparse",
     with(0,
          [] {
            return mexhost::sparse(2, 2, {1, 2, 2, 3});
          }),
     kNotReal[0].c_str()},
    {"similarity complex",
     with(1,
          [] {
            return mexhost::complex(2, 1, {0.9, 0.2}, {0, 1});
          }),
     kNotReal[1].c_str()},
    {"numSuperpixel int32", with(2, [] { return mexhost::int32(1, 1, {3}); }),
     kNotReal[2].c_str()},
    {"numSuperpixel text", with(2, [] { return mexhost::chars("3"); }),
     kNotReal[2].c_str()},
    {"scales logical",
     with(3,
          [] {
            return mexhost::logical(1, 2, {0, 1});
          }),
     kNotReal[3].c_str()},
    {"sizes sparse",
     with(4,
          [] {
            return mexhost::sparse(1, 3, {400, 0, 500});
          }),
     kNotReal[4].c_str()},
    {"pairs class before similarity class",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[0] = mexhost::int32(2, 2, {1, 2, 2, 3});
       v[1] = mexhost::single(2, 1, {0.9, 0.2});
       return v;
     },
     kNotReal[0].c_str()},
    // Similarity without a column for its rows.
    {"similarity 2 x 0", with(1, [] { return mexhost::real(2, 0); }),
     kNoSimilarity.c_str()},
    // numSuperpixel.
    {"numSuperpixel empty", with(2, [] { return mexhost::real(0, 0); }),
     kNotScalar.c_str()},
    {"numSuperpixel two values",
     with(2,
          [] {
            return mexhost::row({3, 3});
          }),
     kNotScalar.c_str()},
    {"numSuperpixel negative", with(2, [] { return mexhost::scalar(-1); }),
     kCountNotWhole.c_str()},
    {"numSuperpixel fractional", with(2, [] { return mexhost::scalar(2.5); }),
     kCountNotWhole.c_str()},
    {"numSuperpixel NaN", with(2, [] { return mexhost::scalar(kNaN); }),
     kCountNotWhole.c_str()},
    {"numSuperpixel infinite", with(2, [] { return mexhost::scalar(kInf); }),
     kCountNotWhole.c_str()},
    {"numSuperpixel 2^31", with(2, [] { return mexhost::scalar(2147483648.0); }),
     kCountNotWhole.c_str()},
    // Counts beyond 32 bits.
    {"2^31 scale values", with(3, [] { return mexhost::huge(65536, 32768); }),
     kTooManyScales.c_str()},
    {"2^31 labels",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[0] = mexhost::real(0, 2);
       v[1] = mexhost::real(0, 1);
       v[2] = mexhost::scalar(65536);
       v[3] = mexhost::real(1, 32768);
       return v;
     },
     kTooManyLabels.c_str()},
    // sizes.
    {"sizes too few",
     with(4,
          [] {
            return mexhost::row({400, 400});
          }),
     kTooFewSizes.c_str()},
    {"numSuperpixel 2^31 - 1 with three sizes",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[2] = mexhost::scalar(2147483647.0);
       v[3] = mexhost::scalar(0);
       return v;
     },
     kTooFewSizes.c_str()},
    {"size NaN",
     with(4,
          [] {
            return mexhost::row({400, kNaN, 500});
          }),
     kBadSize.c_str()},
    {"size negative",
     with(4,
          [] {
            return mexhost::row({400, -1, 500});
          }),
     kBadSize.c_str()},
    {"size just below zero",
     with(4,
          [] {
            return mexhost::row({400, -0.5, 500});
          }),
     kBadSize.c_str()},
    {"size infinite",
     with(4,
          [] {
            return mexhost::row({400, kInf, 500});
          }),
     kBadSize.c_str()},
    {"bad size after a huge one",
     with(4,
          [] {
            return mexhost::row({3e9, 1, -1});
          }),
     kBadSize.c_str()},
    {"size 2^31",
     with(4,
          [] {
            return mexhost::row({400, 2147483648.0, 500});
          }),
     kSizesTooLarge.c_str()},
    {"sizes adding up past 2^31 - 1",
     with(4,
          [] {
            return mexhost::row({2147483000.0, 400, 248});
          }),
     kSizesTooLarge.c_str()},
    // Region numbers.
    {"region 0",
     with(0,
          [] {
            return mexhost::real(2, 2, {1, 0, 2, 3});
          }),
     kBadRegion.c_str()},
    {"region R + 1",
     with(0,
          [] {
            return mexhost::real(2, 2, {1, 2, 2, 4});
          }),
     kBadRegion.c_str()},
    {"region 1.5",
     with(0,
          [] {
            return mexhost::real(2, 2, {1, 1.5, 2, 3});
          }),
     kBadRegion.c_str()},
    {"region NaN",
     with(0,
          [] {
            return mexhost::real(2, 2, {1, 2, kNaN, 3});
          }),
     kBadRegion.c_str()},
    {"region -1",
     with(0,
          [] {
            return mexhost::real(2, 2, {-1, 2, 2, 3});
          }),
     kBadRegion.c_str()},
    {"pairs with no regions", with(2, [] { return mexhost::scalar(0); }),
     kBadRegion.c_str()},
    // Similarity values.
    {"similarity NaN",
     with(1,
          [] {
            return mexhost::column({0.9, kNaN});
          }),
     kNaNSimilarity.c_str()},
    {"region before similarity",
     [] {
       std::vector<mexhost::Array> v = good_inputs();
       v[0] = mexhost::real(2, 2, {1, 2, 2, 9});
       v[1] = mexhost::column({kNaN, 0.2});
       return v;
     },
     kBadRegion.c_str()},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ZonefuseErrors, ::testing::ValuesIn(kErrorCases));

// Sizes adding up to exactly 2^31 - 1: at scale 1e12 everything merges into
// one set of that size (0 under 1 on equal ranks, then 2 under 1 by rank).
TEST_F(Zonefuse, AcceptsTheLargestTotalSize) {
  Call c = worked_example(mexhost::row({0, 1e12}), {2147483647.0 - 1000, 400, 600});
  mexhost::CallResult r = call(1, c.inputs());
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {0, 1, 2, 1, 1, 1}));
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

// Four million regions, no pairs: 16 MB of sizes, a 32 MB labels matrix and
// 68 MB for the forest. The first headroom refuses the sizes, the second the
// forest once the labels matrix exists; either way the working memory is
// released and no array is left (the fixture checks arrays).
TEST_P(ZonefuseExits, HeapLimitReportsOutOfMemory) {
  if (testing_support::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's own allocator fails first under an address-space limit";
  if (!testing_support::address_space_limit_binds())
    GTEST_SKIP() << "this process ignores an address-space limit (as under qemu-user)";
  const int32_t regions = 4000000;
  Call c{mexhost::real(0, 2), mexhost::real(0, 1), mexhost::scalar(regions),
         mexhost::scalar(10), mexhost::huge(regions, 1)};
  for (size_t headroom : {size_t{8} << 20, size_t{58} << 20}) {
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
    EXPECT_EQ(r.lines.size(),
              headroom > (size_t{16} << 20) && kPrintsDiagnostics ? 3u : 0u);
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
