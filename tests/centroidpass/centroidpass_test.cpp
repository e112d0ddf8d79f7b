// centroidpass through the embedded host: results, input checks and their
// order, and the failure paths of output creation and working memory.
#include "literal_step.hpp"
#include "mexhost.hpp"
#include "plugin_test.hpp"
#include "address_space.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#define CENTROIDPASS_CAN_LIMIT_MEMORY 1
#endif

namespace {

using mexhost::Array;
using mexhost::ErrorExit;
using testing_support::same_bits;

constexpr char kName[] = "centroidpass";
using Centroidpass = testing_support::PluginTest<kName>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = 1.7976931348623157e308;

const char kInputs[] = "two input arguments expected.";
const char kOutputs[] = "two output arguments expected.";
const char kBadX[] = "input 1 (X) must be a real double matrix";
const char kBadCX[] = "input 2 (CX) must be a real double matrix compatible with input 1 (X)";
const char kSparseX[] = "input 1 (X) must be a full matrix, not sparse";
const char kSparseCX[] = "input 2 (CX) must be a full matrix, not sparse";
const char kHugeX[] = "input 1 (X) must have fewer than 2^31 elements";
const char kHugeCX[] = "input 2 (CX) must have fewer than 2^31 elements";
const char kNoCentres[] =
    "input 2 (CX) must have at least one column when input 1 (X) has columns";
const char kNoResult[] = "Error allocating result matrix";
const char kNoMemory[] = "Error allocating working memory";

struct Worked {
  const char *what;
  int32_t d;
  std::vector<double> X, CX, cxnew;
  double ssd;
};

// Results worked out by hand from the assignment and update rules.
TEST_F(Centroidpass, WorkedExamples) {
  const Worked cases[] = {
      {"two clear clusters", 1, {1, 2, 9, 10}, {0, 10}, {1.5, 9.5}, 6},
      {"a tie goes to the lower centre", 1, {5}, {4, 6}, {5, 0}, 1},
      {"an empty cluster becomes zero, not its old centre", 1, {1, 2}, {0, 100}, {1.5, 0}, 5},
      {"NaN distances never win", 1, {kNaN}, {1, 2}, {kNaN, 0}, kMax},
      {"overflowing distances never win", 1, {1e200}, {0, 3}, {1e200, 0}, kMax},
      {"an infinite point", 1, {kInf}, {0, 1}, {kInf, 0}, kMax},
      {"a NaN point beside a finite one", 1, {kNaN, 3}, {1, 2}, {kNaN, 3}, kMax + 1.0},
      {"negative values", 1, {-1, -3}, {7}, {-2}, 64 + 100},
      // -0 - 0 squares to +0; the sums start from +0, so -0 + 0 stays +0.
      {"signed zeros", 1, {-0.0}, {0.0, -0.0}, {0.0, 0.0}, 0.0},
      // Columns: centres (1,1), (1,1), (5,5); points (0,0), (1,2), (6,5).
      // The second copy of (1,1) never wins; (0,0) is at 2 from it, (1,2)
      // at 1, (6,5) at 1 from (5,5).
      {"a duplicated centre never wins", 2, {0, 0, 1, 2, 6, 5}, {1, 1, 1, 1, 5, 5},
       {0.5, 1, 0, 0, 6, 5}, 4},
      // Means are sums in point order divided once: (0.1 + 0.2 + 0.4) / 3.
      {"a mean is a sum then a division", 1, {0.1, 0.2, 0.4}, {0}, {((0.1 + 0.2) + 0.4) / 3},
       ((0.1 * 0.1 + 0.2 * 0.2) + 0.4 * 0.4)},
  };
  for (const Worked &c : cases) {
    const int32_t n = static_cast<int32_t>(c.X.size()) / c.d;
    const int32_t k = static_cast<int32_t>(c.CX.size()) / c.d;
    Array x = mexhost::real(c.d, n, c.X), cx = mexhost::real(c.d, k, c.CX);
    mexhost::CallResult r = call(2, {x.get(), cx.get()});
    ASSERT_FALSE(r.failed) << c.what << ": " << r.error;
    ASSERT_EQ(r.outputs.size(), 2u) << c.what;
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{c.d, k})) << c.what;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), c.cxnew)) << c.what;
    EXPECT_EQ(mexhost::dims(r.outputs[1].get()), (std::vector<int32_t>{1, 1})) << c.what;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), {c.ssd})) << c.what;
  }
}

// No points, or points of no rows: zero centres of the right shape, SSD 0.
TEST_F(Centroidpass, EmptyShapes) {
  struct Empty {
    int32_t d, n, k;
  };
  for (const Empty &c : {Empty{2, 0, 3}, Empty{2, 0, 0}, Empty{0, 0, 0}, Empty{0, 0, 2},
                         Empty{0, 3, 2}, Empty{0, 1, 1}}) {
    const std::string what = "d=" + std::to_string(c.d) + " n=" + std::to_string(c.n) +
                             " k=" + std::to_string(c.k);
    Array x = mexhost::real(c.d, c.n), cx = mexhost::real(c.d, c.k);
    mexhost::CallResult r = call(2, {x.get(), cx.get()});
    ASSERT_FALSE(r.failed) << what << ": " << r.error;
    EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{c.d, c.k})) << what;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()),
                          std::vector<double>(static_cast<size_t>(c.d) * c.k, 0.0)))
        << what;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), {0.0})) << what;
  }
}

// Random data with ties, NaN, infinities and signed zeros, through the
// host on this CPU's own path, against the literal loops.
TEST_F(Centroidpass, MatchesTheLiteralLoops) {
  std::mt19937_64 rng(42);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e200};
  for (const auto &[d, n, k] : {std::tuple<int32_t, int32_t, int32_t>{3, 1000, 16},
                                {40, 123, 37}, {300, 45, 70}}) {
    // About one point or centre in twenty holds a special value.
    // (A structured binding cannot be captured in C++17: copy it.)
    auto draw = [&, rows = d]() {
      return rng() % (20u * static_cast<unsigned>(rows)) == 0
                 ? specials[rng() % 6]
                 : static_cast<double>(rng() % 7) - 3.0;
    };
    std::vector<double> X(static_cast<size_t>(d) * n), CX(static_cast<size_t>(d) * k);
    for (double &v : X) v = draw();
    for (double &v : CX) v = draw();
    std::vector<double> cxnew(CX.size()), count(static_cast<size_t>(k), 0.0);
    double ssd = 0.0;
    literal::centroidpass_step(X.data(), CX.data(), d, n, k, cxnew.data(), &ssd, count.data());

    Array x = mexhost::real(d, n, X), cx = mexhost::real(d, k, CX);
    mexhost::CallResult r = call(2, {x.get(), cx.get()});
    ASSERT_FALSE(r.failed) << r.error;
    std::vector<double> got = mexhost::values(r.outputs[0].get());
    for (size_t i = 0; i < got.size(); ++i)  // any NaN matches any NaN
      if (std::isnan(got[i]) && std::isnan(cxnew[i])) got[i] = cxnew[i];
    EXPECT_TRUE(same_bits(got, cxnew)) << "d=" << d;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), {ssd})) << "d=" << d;
    // The inputs are read only.
    EXPECT_TRUE(same_bits(mexhost::values(x.get()), X));
    EXPECT_TRUE(same_bits(mexhost::values(cx.get()), CX));
  }
}

// The argument counts come first, inputs before outputs.
TEST_F(Centroidpass, ArgumentCounts) {
  Array x = mexhost::row({1, 2}), cx = mexhost::row({0});
  Array single = mexhost::single(1, 2, {1, 2});
  struct Count {
    int32_t nlhs;
    std::vector<const mxArray *> inputs;
    const char *message;
  };
  const Count cases[] = {
      {2, {}, kInputs},
      {2, {x.get()}, kInputs},
      {2, {x.get(), cx.get(), cx.get()}, kInputs},
      {1, {x.get(), cx.get(), cx.get()}, kInputs},
      {0, {x.get()}, kInputs},
      {0, {x.get(), cx.get()}, kOutputs},
      {1, {x.get(), cx.get()}, kOutputs},
      {3, {x.get(), cx.get()}, kOutputs},
      // The output count is tested before the inputs' classes.
      {1, {single.get(), cx.get()}, kOutputs},
  };
  for (const Count &c : cases) expect_error(c.nlhs, c.inputs, c.message);
}

// The class, complexity and dimension tests of X, then of CX with its row
// count; when both are wrong, X is reported.
TEST_F(Centroidpass, InputChecksInOrder) {
  Array good_x = mexhost::real(2, 3, {1, 2, 3, 4, 5, 6});
  Array good_cx = mexhost::real(2, 1, {0, 0});
  std::vector<std::pair<std::string, Array>> bad;
  bad.emplace_back("single", mexhost::single(2, 1, {1, 2}));
  bad.emplace_back("int32", mexhost::int32(2, 1, {1, 2}));
  bad.emplace_back("logical", mexhost::logical(2, 1, {1, 0}));
  bad.emplace_back("char", mexhost::chars("ab"));
  bad.emplace_back("complex", mexhost::complex(2, 1, {1, 2}, {0, 1}));
  bad.emplace_back("3-D", mexhost::nd({2, 1, 2}, {1, 2, 3, 4}));
  for (const auto &[what, array] : bad) {
    SCOPED_TRACE(what);
    expect_error(2, {array.get(), good_cx.get()}, kBadX);
    expect_error(2, {good_x.get(), array.get()}, kBadCX);
    expect_error(2, {array.get(), array.get()}, kBadX);
  }
  Array taller = mexhost::real(3, 1, {0, 0, 0});
  Array flat = mexhost::real(1, 2, {0, 0});
  expect_error(2, {good_x.get(), taller.get()}, kBadCX);
  expect_error(2, {good_x.get(), flat.get()}, kBadCX);
  expect_error(2, {bad[0].second.get(), taller.get()}, kBadX);
  // A trailing singleton dimension does not make an array 3-D.
  Array two_d = mexhost::nd({2, 1, 1}, {0, 0});
  mexhost::CallResult r = call(2, {good_x.get(), two_d.get()});
  EXPECT_FALSE(r.failed) << r.error;
}

// Inputs the checks above let through but the computation cannot take:
// rejected after those checks, before any output exists.
TEST_F(Centroidpass, InputsOutsideTheContract) {
  Array x = mexhost::real(2, 2, {1, 0, 0, 3});
  Array cx = mexhost::real(2, 2, {1, 0, 0, 2});
  Array sparse_x = mexhost::sparse(2, 2, {1, 0, 0, 3});
  Array sparse_cx = mexhost::sparse(2, 2, {1, 0, 0, 2});
  Array no_centres = mexhost::real(2, 0);
  Array taller = mexhost::real(3, 1, {0, 0, 0});
  expect_error(2, {sparse_x.get(), cx.get()}, kSparseX);
  expect_error(2, {x.get(), sparse_cx.get()}, kSparseCX);
  expect_error(2, {sparse_x.get(), sparse_cx.get()}, kSparseX);
  // The documented checks keep their place ahead of these.
  expect_error(2, {sparse_x.get(), taller.get()}, kBadCX);
  expect_error(1, {sparse_x.get(), cx.get()}, kOutputs);
  expect_error(2, {x.get(), no_centres.get()}, kNoCentres);
  // No points and no centres is fine.
  Array no_points = mexhost::real(2, 0);
  mexhost::CallResult r = call(2, {no_points.get(), no_centres.get()});
  EXPECT_FALSE(r.failed) << r.error;
}

// 2^31 elements do not fit the 32-bit counts: X, or CX and so CXNEW.
TEST_F(Centroidpass, InputsTooLargeForThirtyTwoBitCounts) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  Array huge = mexhost::huge(65536, 32768);
  Array one_centre = mexhost::real(65536, 1);
  Array no_points = mexhost::real(65536, 0);
  expect_error(2, {huge.get(), one_centre.get()}, kHugeX);
  expect_error(2, {no_points.get(), huge.get()}, kHugeCX);
  expect_error(2, {huge.get(), huge.get()}, kHugeX);
}

class CentroidpassExit : public Centroidpass,
                         public ::testing::WithParamInterface<ErrorExit> {};

// The host refuses the first or the second output: a clear error, and no
// array left behind (the fixture checks), whichever way the error leaves.
TEST_P(CentroidpassExit, RefusedOutputs) {
  Array x = mexhost::row({1, 2}), cx = mexhost::row({0, 5});
  for (int at : {0, 1}) {
    mexhost::CallResult r = call(2, {x.get(), cx.get()}, {GetParam(), at});
    EXPECT_TRUE(r.failed) << "creation " << at;
    EXPECT_EQ(r.error, kNoResult) << "creation " << at;
  }
  mexhost::CallResult fine = call(2, {x.get(), cx.get()}, {GetParam(), 2});
  EXPECT_FALSE(fine.failed) << fine.error;
}

// Working memory that cannot be had: the scratch is taken, the count buffer
// is refused (the address space is capped below its size); the scratch must
// be released before the error leaves, whichever way it leaves.
TEST_P(CentroidpassExit, RefusedWorkingMemory) {
#ifdef CENTROIDPASS_CAN_LIMIT_MEMORY
  if (!testing_support::address_space_limit_binds())
    GTEST_SKIP() << "this process ignores an address-space limit (as under qemu-user)";
  // No rows, so CX holds no data, yet 2^30 centres need 8 GiB of counts.
  Array x = mexhost::real(0, 1), cx = mexhost::real(0, int32_t{1} << 30);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  const rlim_t in_use = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  rlimit capped = saved;
  capped.rlim_cur = in_use + (rlim_t{1} << 30);
  if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < capped.rlim_cur)
    capped.rlim_cur = saved.rlim_cur;
  size_t heap_before = 0, heap_after = 0;
  {
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    heap_before = mallinfo2().uordblks;
    mexhost::CallResult r = call(2, {x.get(), cx.get()}, {GetParam(), -1});
    heap_after = mallinfo2().uordblks;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, kNoMemory);
  }
  // The scratch is tens of KiB; what the host keeps of a call is far less.
  EXPECT_LT(heap_after, heap_before + 4096) << "the scratch was not released";
#else
  GTEST_SKIP() << "needs Linux and glibc to cap the heap";
#endif
}

INSTANTIATE_TEST_SUITE_P(Exits, CentroidpassExit,
                         ::testing::Values(ErrorExit::exception, ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<ErrorExit> &p) {
                           return p.param == ErrorExit::longjmp ? "LongJmp" : "Exception";
                         });

}  // namespace
