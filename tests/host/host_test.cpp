// The embedded host, driven through its own probe plug-in.
#include "mexchecks.h"
#include "mexhost.hpp"
#include "plugin_test.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

using mexhost::ErrorExit;
using testing_support::same_bits;

// Fixture that loads the probe plug-in once per suite and calls it with a mode in front of the
// other inputs. The derived fixtures HostErrorExit and HostStackPhase inherit both the loading and
// the helper.
class Host : public ::testing::Test {
 protected:
  // Loaded in SetUpTestSuite and reset in TearDownTestSuite, so the plug-in is released when the
  // suite ends rather than held until static destruction.
  static void SetUpTestSuite() { probe_ = std::make_unique<mexhost::Plugin>(PROBE_PATH); }
  static void TearDownTestSuite() { probe_.reset(); }

  // `rest` is taken by value, so inserting the mode never touches the caller's vector. `m` owns
  // the mode array and lives until the call has returned.
  mexhost::CallResult call(int32_t nlhs, double mode,
                           std::vector<const mxArray *> rest = {},
                           mexhost::CallOptions options = {}) {
    mexhost::Array m = mexhost::scalar(mode);
    // The mode goes first because the probe reads prhs[0] as its mode and prhs[1] onward as the
    // inputs for that mode.
    rest.insert(rest.begin(), m.get());
    return probe_->call(nlhs, rest, options);
  }

  static std::unique_ptr<mexhost::Plugin> probe_;
};
std::unique_ptr<mexhost::Plugin> Host::probe_;

TEST_F(Host, ReturnsOutputsAndConsoleLinesInOrder) {
  const int64_t before = mexhost::live_arrays();
  // In mode 0 the probe fills output k with 10*k plus the element index, so the second output (k =
  // 1) holds 10 to 15.
  mexhost::CallResult r = call(2, 0);
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_EQ(r.outputs.size(), 2u);
  EXPECT_EQ(mexhost::dims(r.outputs[1].get()), (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[1].get()), {10, 11, 12, 13, 14, 15}));
  // The second line comes from two mexPrintf calls, one without a newline, so `lines` must join
  // the fragments. %.1f turns 2.5 into "2.5" and %f turns 0.125 into "0.125000".
  EXPECT_EQ(r.lines, (std::vector<std::string>{"made 2 outputs",
                                               "value 2.5 and 0.125000 continued"}));
  EXPECT_EQ(r.console, "made 2 outputs\nvalue 2.5 and 0.125000 continued\n");
  // The two outputs are still owned by `r`. Clearing `outputs` must bring the live count back, so
  // the Arrays own what they hold.
  EXPECT_EQ(mexhost::live_arrays(), before + 2);
  r.outputs.clear();
  EXPECT_EQ(mexhost::live_arrays(), before);
}

TEST_F(Host, NoOutputRequestedStillOffersOneSlot) {
  // With nlhs 0, mode 0 still writes plhs[0] (its count is at least 1), so the host must offer
  // that slot and return what lands in it.
  mexhost::CallResult r = call(0, 0);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(r.outputs.size(), 1u);
}

TEST_F(Host, StraysAreFreedAfterTheCall) {
  const int64_t before = mexhost::live_arrays();
  // Mode 2 leaves three 10x10 matrices outside plhs. Only the returned 42 may stay live, hence
  // before + 1.
  mexhost::CallResult r = call(1, 2);
  ASSERT_FALSE(r.failed);
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 42.0);
  EXPECT_EQ(mexhost::live_arrays(), before + 1);
}

// Both exits must report the text, keep the console and free every array.
class HostErrorExit : public Host, public ::testing::WithParamInterface<ErrorExit> {};

TEST_P(HostErrorExit, FailedCallReportsTextAndFreesEverything) {
  const int64_t before = mexhost::live_arrays();
  // The options are the exit kind and then which creation the host refuses, counted from 0; -1
  // refuses none, as the two refusals below show. Mode 1 creates a 4x4 output and a stray before
  // its error, and both must be gone afterwards.
  mexhost::CallResult r = call(1, 1, {}, {GetParam(), -1});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "probe failed on purpose");
  EXPECT_EQ(r.lines, std::vector<std::string>{"about to fail"});
  EXPECT_TRUE(r.outputs.empty());
  EXPECT_EQ(mexhost::live_arrays(), before);
}

TEST_P(HostErrorExit, RefusedCreationSurfacesAsThePluginsError) {
  const int64_t before = mexhost::live_arrays();
  // Refusing creation 0 makes the first mxCreateDoubleMatrix return null, and the probe raises its
  // own message.
  mexhost::CallResult first = call(2, 6, {}, {GetParam(), 0});
  EXPECT_EQ(first.error, "Cannot allocate result matrix");
  // By the time of this error plhs[0] already holds a 2x2. The empty outputs and the unchanged
  // live count show that it was freed.
  mexhost::CallResult second = call(2, 6, {}, {GetParam(), 1});
  EXPECT_EQ(second.error, "second failed");
  EXPECT_TRUE(second.outputs.empty());
  EXPECT_EQ(mexhost::live_arrays(), before);
  // Nothing is refused, and with nlhs 2 the second array goes to slot 1.
  mexhost::CallResult fine = call(2, 6, {}, {GetParam(), -1});
  EXPECT_FALSE(fine.failed) << fine.error;
  EXPECT_EQ(fine.outputs.size(), 2u);
}

// The exception exit unwinds the plug-in's frames, so its locals are
// destroyed; the longjmp exit leaves them as they are. On Windows i386 the
// exception exit is a longjmp (see mexhost::kExceptionsCrossModules).
TEST_P(HostErrorExit, UnwindingOfThePluginsFrames) {
  // effective_exit gives the exit actually taken, which can differ from the one asked for (see the
  // comment above the test).
  const bool unwinds = mexhost::effective_exit(GetParam()) == ErrorExit::exception;
  mexhost::CallResult r = call(1, 11, {}, {GetParam(), -1});
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error, "error with a live local");
  // The probe's Witness prints "unwound" from its destructor, so that line appears only when the
  // plug-in's frame was unwound.
  EXPECT_EQ(r.lines, unwinds ? std::vector<std::string>{"unwound"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exits, HostErrorExit,
                         ::testing::Values(ErrorExit::exception, ErrorExit::longjmp),
                         [](const ::testing::TestParamInfo<ErrorExit> &p) {
                           return p.param == ErrorExit::longjmp ? "LongJmp" : "Exception";
                         });

// The host enters mexFunction at every stack phase the ABI allows, and the
// plug-in's error exits and its own exceptions work from each.
class HostStackPhase : public Host, public ::testing::WithParamInterface<int> {};

TEST_P(HostStackPhase, EntersWhereAskedAndLeavesByEveryExit) {
  if (!mexhost::kStackPhases) GTEST_SKIP() << "no stack phases on this architecture";
  const int phase = GetParam();
  // The third option is the stack phase. Mode 13 returns the stack pointer at its entry modulo 64,
  // so getting back `phase` shows the host entered at that phase.
  mexhost::CallResult at = call(1, 13, {}, {ErrorExit::exception, -1, phase});
  ASSERT_FALSE(at.failed) << at.error;
  EXPECT_EQ(mxGetScalar(at.outputs[0].get()), phase);
  for (ErrorExit exit : {ErrorExit::exception, ErrorExit::longjmp}) {
    SCOPED_TRACE(exit == ErrorExit::longjmp ? "longjmp" : "exception");
    const int64_t before = mexhost::live_arrays();
    // Mode 1's arrays must be freed whichever phase the error is raised from.
    mexhost::CallResult failed = call(1, 1, {}, {exit, -1, phase});
    EXPECT_EQ(failed.error, "probe failed on purpose");
    EXPECT_EQ(mexhost::live_arrays(), before);
    const bool unwinds = mexhost::effective_exit(exit) == ErrorExit::exception;
    mexhost::CallResult local = call(1, 11, {}, {exit, -1, phase});
    EXPECT_EQ(local.error, "error with a live local");
    EXPECT_EQ(local.lines,
              unwinds ? std::vector<std::string>{"unwound"} : std::vector<std::string>{});
    // Mode 12 throws and catches inside the plug-in, so it must succeed at every phase and with
    // either exit option.
    mexhost::CallResult inside = call(1, 12, {}, {exit, -1, phase});
    ASSERT_FALSE(inside.failed) << inside.error;
    EXPECT_EQ(mxGetScalar(inside.outputs[0].get()), 1.0);
  }
}

// Every multiple of kStackAlignment below kStackPhaseModulus, starting at 0.
std::vector<int> every_phase() {
  std::vector<int> phases;
  for (int p = 0; p < mexhost::kStackPhaseModulus; p += mexhost::kStackAlignment)
    phases.push_back(p);
  return phases;
}
INSTANTIATE_TEST_SUITE_P(EveryPhase, HostStackPhase, ::testing::ValuesIn(every_phase()),
                         [](const ::testing::TestParamInfo<int> &p) {
                           return "Phase" + std::to_string(p.param);
                         });

// An empty value means remove the variable. On POSIX that is unsetenv; on Windows, _putenv_s with
// an empty value removes it.
void set_phase_variable(const char *value) {
#if defined(_WIN32)
  _putenv_s("MEXHOST_STACK_PHASE", value);
#else
  if (*value == '\0')
    unsetenv("MEXHOST_STACK_PHASE");
  else
    setenv("MEXHOST_STACK_PHASE", value, 1);
#endif
}

TEST_F(Host, StackPhaseFromTheEnvironmentAndPhasesRefused) {
  if (!mexhost::kStackPhases) GTEST_SKIP() << "no stack phases on this architecture";
  const int last = mexhost::kStackPhaseModulus - mexhost::kStackAlignment;
  // The highest allowed phase, one alignment step below the modulus.
  set_phase_variable(std::to_string(last).c_str());
  mexhost::CallResult at = call(1, 13);
  // Cleared before the ASSERTs, because a failed ASSERT returns early and would leave the variable
  // set for later tests.
  set_phase_variable("");
  ASSERT_FALSE(at.failed) << at.error;
  EXPECT_EQ(mxGetScalar(at.outputs[0].get()), last);
  // An explicit phase overrides the variable.
  set_phase_variable(std::to_string(last).c_str());
  // Phase 0 is given explicitly while the variable still names the last phase, so a result of 0
  // shows the option wins.
  mexhost::CallResult chosen = call(1, 13, {}, {ErrorExit::exception, -1, 0});
  set_phase_variable("x");
  // A variable that is not a number makes the call throw on the host side instead of returning a
  // failed CallResult.
  EXPECT_THROW(call(1, 13), std::invalid_argument);
  set_phase_variable("");
  ASSERT_FALSE(chosen.failed) << chosen.error;
  EXPECT_EQ(mxGetScalar(chosen.outputs[0].get()), 0.0);
  // Each value is refused: one is negative, one is not a multiple of the alignment, and one equals
  // the modulus and so is out of range.
  for (int bad : {-2, mexhost::kStackAlignment / 2, mexhost::kStackPhaseModulus})
    EXPECT_THROW(call(1, 13, {}, {ErrorExit::exception, -1, bad}), std::invalid_argument)
        << bad;
}

TEST_F(Host, MisbehavingPluginsFailTheirCallOnly) {
  const int64_t before = mexhost::live_arrays();
  struct Case {
    int32_t nlhs;
    double mode;
    const char *error;
  };
  // Mode 4 writes plhs[1] when only one slot was offered, mode 5 lets an exception escape, mode 8
  // assigns nothing although two outputs were asked for, and 99 falls to the probe's default
  // error.
  for (const Case &c : {Case{1, 4, "plug-in wrote output slot 2 of the 1 offered"},
                        Case{1, 5, "plug-in raised an exception: escaped"},
                        Case{2, 8, "One or more output arguments not assigned during call."},
                        Case{1, 99, "unknown mode."}}) {
    // An exception that leaves the plug-in cannot reach the host where
    // exceptions do not cross modules: the plug-in's own unwinder ends the
    // process, as it would end a real host's.
    if (c.mode == 5 && !mexhost::kExceptionsCrossModules) continue;
    mexhost::CallResult r = call(c.nlhs, c.mode);
    EXPECT_TRUE(r.failed) << c.mode;
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.outputs.empty());
  }
  // Checked after all cases, which includes the two scalars that mode 4 created.
  EXPECT_EQ(mexhost::live_arrays(), before);
  EXPECT_FALSE(call(2, 4).failed);  // two slots offered: writing slot 2 is fine
  EXPECT_FALSE(call(0, 8).failed);  // nothing asked, nothing given
}

TEST_F(Host, NewMatricesAreZeroAndEmptyArraysHaveNoData) {
  struct Case {
    mexhost::Array in;
    std::vector<double> expected;  // null data, M, N, dims, nonzero count
  };
  // The expected fields follow mode 3: a null-data flag, M, N, the number of dimensions, and the
  // number of nonzero elements in a fresh 3x2. For nd({2,3,4}), N is 3*4 = 12. For {2,3,1}, the
  // trailing 1 is dropped, leaving 2 dimensions. For {2,0,4}, there are no elements, so the data
  // is null.
  Case cases[] = {
      {mexhost::real(0, 0), {1, 0, 0, 2, 0}},
      {mexhost::real(0, 5), {1, 0, 5, 2, 0}},
      {mexhost::real(3, 0), {1, 3, 0, 2, 0}},
      {mexhost::real(2, 2, {1, 2, 3, 4}), {0, 2, 2, 2, 0}},
      {mexhost::nd({2, 3, 4}), {0, 2, 12, 3, 0}},
      {mexhost::nd({2, 3, 1}), {0, 2, 3, 2, 0}},
      {mexhost::nd({2, 0, 4}), {1, 2, 0, 3, 0}},
  };
  for (const Case &c : cases) {
    mexhost::CallResult r = call(1, 3, {c.in.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), c.expected));
  }
}

TEST_F(Host, ClassAndScalarTests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *name;
    mexhost::Array in;
    // numeric, double, sparse, complex, real double, scalar test, scalar value
    std::vector<double> expected;
  };
  using S = mexchecks::Scalar;
  // Cast to double because mode 7 reports the scalar test in a double output.
  const auto ok = static_cast<double>(S::ok);
  const auto bad_class = static_cast<double>(S::bad_class);
  const auto bad_size = static_cast<double>(S::bad_size);
  // Complex and sparse both give bad_class although sparse is 2x1, so class is tested before size.
  // mxGetScalar returns the first element, so "double row" reports 4 and "char" reports the code
  // of 'A', 65.
  Case cases[] = {
      {"double scalar", mexhost::scalar(2.5), {1, 1, 0, 0, 1, ok, 2.5}},
      {"double NaN", mexhost::scalar(nan), {1, 1, 0, 0, 1, ok, nan}},
      {"double row", mexhost::row({4, 5}), {1, 1, 0, 0, 1, bad_size, 4}},
      {"empty", mexhost::real(0, 0), {1, 1, 0, 0, 1, bad_size, 0}},
      {"complex", mexhost::complex(1, 1, {3}, {1}), {1, 1, 0, 1, 0, bad_class, 3}},
      {"sparse", mexhost::sparse(2, 1, {6, 0}), {1, 1, 1, 0, 0, bad_class, 6}},
      {"single", mexhost::single(1, 1, {1.5}), {1, 0, 0, 0, 0, bad_class, 1.5}},
      {"int32", mexhost::int32(1, 1, {-7}), {1, 0, 0, 0, 0, bad_class, -7}},
      {"logical", mexhost::logical(1, 1, {1}), {0, 0, 0, 0, 0, bad_class, 1}},
      {"char", mexhost::chars("A"), {0, 0, 0, 0, 0, bad_class, 65}},
  };
  for (const Case &c : cases) {
    mexhost::CallResult r = call(1, 7, {c.in.get()});
    ASSERT_FALSE(r.failed) << c.name << ": " << r.error;
    EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), c.expected)) << c.name;
  }
}

// Integer arrays built from any double: truncated toward zero within the
// class's range, saturated beyond it, NaN as 0, never a conversion whose
// result C++ leaves undefined.
TEST(HostBuilders, IntegerClassSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double given;
    double stored;
  } cases[] = {{-2.7, -2},          {65.9, 65},           {inf, 2147483647},
               {-inf, -2147483648.0}, {nan, 0},           {3e9, 2147483647},
               {-3e9, -2147483648.0}, {2147483647.5, 2147483647}};
  // 2147483647.5 truncates to 2147483647, so it is stored without saturating. 3e9 lies beyond the
  // range and saturates.
  for (const auto &c : cases) {
    mexhost::Array i = mexhost::int32(1, 1, {c.given});
    EXPECT_EQ(mxGetScalar(i.get()), c.stored) << c.given;
  }
}

// Exceptions thrown and caught inside a plug-in work on every platform (on
// Windows i386 only as long as no libgcc DLL is loaded in the process).
TEST_F(Host, PluginsMayUseExceptionsInside) {
  mexhost::CallResult r = call(1, 12);
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 1.0);
  EXPECT_EQ(r.lines, std::vector<std::string>{"unwound"});
}

// Arithmetic is SSE2 on every build: the x87 unit would keep the running sums
// in extended precision and round differently. 10^16 + 1 is halfway between
// two doubles and rounds to the even one, 10^16, every time; 2^24 + 1 is
// halfway between two floats and rounds to 2^24.
TEST_F(Host, SumsRoundToDoubleAndSingleAtEveryStep) {
  mexhost::Array doubles = mexhost::row({1e16, 1, 1});
  // In double precision each addition of 1 to 1e16 rounds back to 1e16. Extended precision would
  // keep 1e16 + 2.
  mexhost::CallResult r = call(1, 10, {doubles.get()});
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(same_bits({mexhost::values(r.outputs[0].get())[0]}, {1e16}));
  mexhost::Array floats = mexhost::row({16777216, 1, 1});
  r = call(1, 10, {floats.get()});
  ASSERT_FALSE(r.failed) << r.error;
  // The double sum 16777218 is exact. The single sum stays at 2^24 because each +1 rounds back.
  EXPECT_TRUE(same_bits(mexhost::values(r.outputs[0].get()), {16777218, 16777216}));
}

// Dimensions whose byte count does not fit a size_t (any build) or whose
// element count does not (32-bit builds) are refused, never wrapped.
TEST_F(Host, CreationBeyondTheAddressSpaceIsRefused) {
  // 2147483647 squared, times 8 bytes, is about 2^65 and exceeds a 64-bit size_t. On 32-bit
  // builds, 65536 x 65536 = 2^32 elements already does not fit.
  const double max = 2147483647.0;
  std::vector<std::pair<double, double>> sizes{{max, max}};
  if (sizeof(void *) < 8) sizes.push_back({65536, 65536});
  for (const auto &[m, n] : sizes) {
    mexhost::Array rows = mexhost::scalar(m), columns = mexhost::scalar(n);
    // Mode 9 returns 1 when the plug-in's creation came back null. The builder on the host side
    // must throw bad_alloc for the same sizes.
    mexhost::CallResult r = call(1, 9, {rows.get(), columns.get()});
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(mxGetScalar(r.outputs[0].get()), 1.0) << m << " x " << n;
    EXPECT_THROW(mexhost::real(static_cast<int32_t>(m), static_cast<int32_t>(n)),
                 std::bad_alloc);
  }
}

TEST(HostArrays, SparseKeepsOnlyNonzeros) {
  // The values are in column-major order, so the nonzeros 1, 2 and 3 are stored in that order.
  // That is why pr[2] is 3, while `values` expands back to all six.
  mexhost::Array s = mexhost::sparse(2, 3, {0, 1, 0, 0, 2, 3});
  EXPECT_TRUE(mxIsSparse(s.get()));
  EXPECT_EQ(mxGetPr(s.get())[0], 1.0);
  EXPECT_EQ(mxGetPr(s.get())[2], 3.0);
  EXPECT_TRUE(same_bits(mexhost::values(s.get()), {0, 1, 0, 0, 2, 3}));
}

TEST(HostArrays, HugeArraysReportTheirCountsWithoutFillingMemory) {
  struct Case {
    int32_t m, n;
    int64_t count;
  };
  // 2^31, then 46341^2 = 2147488281, then 2^32: every count just passes INT32_MAX or goes well
  // beyond it.
  for (const Case &c : {Case{65536, 32768, int64_t{1} << 31},
                        Case{46341, 46341, int64_t{46341} * 46341},
                        Case{65536, 65536, int64_t{1} << 32}}) {
    mexhost::Array h = mexhost::huge(c.m, c.n);
    EXPECT_EQ(mxGetM(h.get()), c.m);
    EXPECT_EQ(mxGetN(h.get()), c.n);
    EXPECT_NE(mxGetPr(h.get()), nullptr);
    EXPECT_EQ(mexchecks::element_count(h.get()), c.count);
    EXPECT_FALSE(mexchecks::fits_int32(mexchecks::element_count(h.get())));
  }
  if (!mexhost::kHugeArraysReadable)
    GTEST_SKIP() << "the data of a huge array is reserved address space only here";
  mexhost::Array h = mexhost::huge(65536, 32768);
  // Reads the last of the 2^31 elements, which the test expects to be 0.
  EXPECT_EQ(mxGetPr(h.get())[(int64_t{1} << 31) - 1], 0.0);
}

TEST(HostArrays, BuildersRejectMismatchedValues) {
  // Three values for four elements, and a negative dimension.
  EXPECT_THROW(mexhost::real(2, 2, {1, 2, 3}), std::invalid_argument);
  EXPECT_THROW(mexhost::nd({2, -1}), std::invalid_argument);
}

TEST(HostLoader, MissingFilesAndEntriesAreReported) {
  EXPECT_THROW(mexhost::Plugin("/nonexistent/nothing.mexa64"), std::runtime_error);
}

}  // namespace
