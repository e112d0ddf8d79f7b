// valspan through the embedded host, beyond its case table
// (tests/cases/valspan.json): NaN payloads, the output slots the host offers,
// inputs of 2^31 elements, refused result matrices under both exits, and
// random matrices against the literal scan.
#include "valspan_literal.hpp"

#include "mexhost.hpp"
#include "plugin_test.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using mexhost::Array;
using mexhost::ErrorExit;
using testing_support::bits;
using testing_support::same_bits;

constexpr char kValspan[] = "valspan";
using Valspan = testing_support::PluginTest<kValspan>;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const char kTooMany[] = "MTX arg must have fewer than 2^31 elements.";
const char kAlloc[] = "Error allocating result matrix";

double from_bits(uint64_t u) {
  double d = 0;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// A NaN at element 0 comes back as stored: sign, payload and, on this build,
// a signalling NaN still signalling.
TEST_F(Valspan, NaNAtElementZeroIsReturnedAsStored) {
  for (uint64_t u : {0xFFF8000000000123ull, 0x7FF0000000000001ull, 0xFFF4000000000000ull}) {
    const double nan = from_bits(u);
    Array in = mexhost::real(1, 4, {nan, -kInf, 0.0, kInf});
    mexhost::CallResult r = call(2, {in.get()});
    ASSERT_FALSE(r.failed) << r.error;
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(bits(mexhost::values(r.outputs[0].get())[0]), u);
    EXPECT_EQ(bits(mexhost::values(r.outputs[1].get())[0]), u);
  }
}

TEST_F(Valspan, FewerThanTwoOutputsGetTheMinimumAlone) {
  Array in = mexhost::row({4, -0.0, 9, 0.0});
  for (int32_t nlhs : {0, 1}) {
    // The host offers one slot: writing a second would fail the call.
    mexhost::CallResult r = call(nlhs, {in.get()});
    ASSERT_FALSE(r.failed) << nlhs << ": " << r.error;
    ASSERT_EQ(r.outputs.size(), 1u);
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {-0.0}));
    // Only one array is made, so refusing the second creation changes nothing.
    mexhost::CallResult once = call(nlhs, {in.get()}, {ErrorExit::exception, 1});
    EXPECT_FALSE(once.failed) << once.error;
    ASSERT_EQ(once.outputs.size(), 1u);
  }
  // Three outputs asked: valspan gives two, and the host reports the third.
  mexhost::CallResult three = call(3, {in.get()});
  EXPECT_TRUE(three.failed);
  EXPECT_EQ(three.error, "One or more output arguments not assigned during call.");
}

// 2^31 elements and more: in 32 bits the count would wrap to a negative
// number (2^31, 46341^2) or to zero (2^32).
TEST_F(Valspan, InputsOf2To31ElementsOrMoreAreRefused) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  struct Size {
    int32_t m, n;
  };
  for (Size s : {Size{65536, 32768}, Size{46341, 46341}, Size{65536, 65536}}) {
    Array in = mexhost::huge(s.m, s.n);
    SCOPED_TRACE(std::to_string(s.m) + " x " + std::to_string(s.n));
    expect_error(2, {in.get()}, kTooMany);
    expect_error(1, {in.get()}, kTooMany);
  }
}

// The host refuses output 1 or output 2; the call fails with the message and
// leaves nothing behind, whichever way the error leaves the plug-in.
class ValspanAllocation : public Valspan, public ::testing::WithParamInterface<ErrorExit> {};

TEST_P(ValspanAllocation, RefusedResultMatrixIsReported) {
  Array data = mexhost::row({3, 1, 2});
  Array empty = mexhost::real(0, 3);
  for (const mxArray *in : {static_cast<const mxArray *>(data.get()),
                            static_cast<const mxArray *>(empty.get())}) {
    for (int fail_at : {0, 1}) {
      mexhost::CallResult r = call(2, {in}, {GetParam(), fail_at});
      EXPECT_TRUE(r.failed) << "refused from creation " << fail_at;
      EXPECT_EQ(r.error, kAlloc);
      EXPECT_TRUE(r.outputs.empty());
    }
    mexhost::CallResult one = call(1, {in}, {GetParam(), 0});
    EXPECT_TRUE(one.failed);
    EXPECT_EQ(one.error, kAlloc);
    mexhost::CallResult fine = call(2, {in}, {GetParam(), 2});
    EXPECT_FALSE(fine.failed) << fine.error;
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, ValspanAllocation,
                         ::testing::Values(ErrorExit::exception, ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<ErrorExit> &p) {
                           return p.param == ErrorExit::longjmp ? "LongJmp" : "Exception";
                         });

// Random matrices of several shapes through the plug-in, against the literal
// scan.
TEST_F(Valspan, RandomMatricesMatchTheLiteralScan) {
  std::mt19937_64 rng(99);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_real_distribution<double> unit(-10.0, 10.0);
  struct Shape {
    int32_t m, n;
  };
  const Shape shapes[] = {{1, 1},  {1, 9},   {9, 1},   {3, 7},   {17, 19},
                          {64, 65}, {1, 4099}, {512, 1025}, {1024, 515}};
  for (const Shape &s : shapes) {
    for (int rep = 0; rep < 3; ++rep) {
      std::vector<double> v(static_cast<size_t>(s.m) * static_cast<size_t>(s.n));
      for (double &e : v) {
        const int c = pick(rng);
        e = c < 3 ? kNaN : c < 8 ? 0.0 : c < 13 ? -0.0 : c < 14 ? kInf : c < 15 ? -kInf : unit(rng);
        if (rep == 2 && e < 0) e = -e;  // a zero minimum, decided by storage order
      }
      if (v[0] != v[0]) v[0] = 1.0;
      Array in = mexhost::real(s.m, s.n, v);
      const valspan_literal::Range want =
          valspan_literal::scan(v.data(), static_cast<int32_t>(v.size()));
      mexhost::CallResult r = call(2, {in.get()});
      ASSERT_FALSE(r.failed) << r.error;
      ASSERT_EQ(r.outputs.size(), 2u);
      EXPECT_TRUE(same_bits({mexhost::values(r.outputs[0].get())[0],
                             mexhost::values(r.outputs[1].get())[0]},
                            {want.lo, want.hi}))
          << s.m << " x " << s.n << " rep " << rep;
    }
  }
}

}  // namespace
