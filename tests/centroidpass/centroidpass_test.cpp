// centroidpass through the embedded host, beyond what the case table
// (tests/cases/centroidpass.json) holds: random data against the literal
// loops on the path each shape takes, inputs of 2^31 elements, and the
// failure paths of output creation and working memory.
#include "centroidpass_literal.hpp"
#include "mexhost.hpp"
#include "plugin_test.hpp"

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

#include "address_space.hpp"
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

const char kHugeX[] = "input 1 (X) must have fewer than 2^31 elements";
const char kHugeCX[] = "input 2 (CX) must have fewer than 2^31 elements";
const char kNoResult[] = "Error allocating result matrix";

// Random data with ties, NaN, infinities and signed zeros, through the
// host on this CPU's widest set, against the literal loops: shapes that
// take the exact path and shapes that take the filter.
TEST_F(Centroidpass, MatchesTheLiteralLoops) {
  std::mt19937_64 rng(42);
  const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, 1e200};
  for (const auto &[d, n, k] : {std::tuple<int32_t, int32_t, int32_t>{3, 1000, 16},
                                {40, 123, 37}, {300, 45, 70}, {40, 700, 37},
                                {128, 300, 64}, {5, 1000, 384}}) {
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

#ifdef CENTROIDPASS_CAN_LIMIT_MEMORY
// Caps the address space at what the process uses now plus `room` bytes,
// for its lifetime.
class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(rlim_t room) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    EXPECT_GT(pages, 0);
    EXPECT_EQ(getrlimit(RLIMIT_AS, &saved_), 0);
    rlimit capped = saved_;
    capped.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    if (saved_.rlim_cur != RLIM_INFINITY && saved_.rlim_cur < capped.rlim_cur)
      capped.rlim_cur = saved_.rlim_cur;
    EXPECT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  }
  ~AddressSpaceCap() { EXPECT_EQ(setrlimit(RLIMIT_AS, &saved_), 0); }
  AddressSpaceCap(const AddressSpaceCap &) = delete;
  AddressSpaceCap &operator=(const AddressSpaceCap &) = delete;

 private:
  rlimit saved_{};
};
#endif

// With no rows there is nothing to count or sum: 2^31 - 1 centres (16 GiB
// of counts, were they taken) need no working memory under a tight cap.
TEST_F(Centroidpass, NoWorkingMemoryWithoutWork) {
#ifdef CENTROIDPASS_CAN_LIMIT_MEMORY
  if (!testing_support::address_space_limit_binds())
    GTEST_SKIP() << "an address-space limit does not bind here (qemu-user ignores it)";
  Array x = mexhost::real(0, 3), cx = mexhost::real(0, INT32_MAX);
  const AddressSpaceCap cap(rlim_t{256} << 20);
  mexhost::CallResult r = call(2, {x.get(), cx.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mexhost::dims(r.outputs[0].get()), (std::vector<int32_t>{0, INT32_MAX}));
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), {0.0}));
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
