// The leak run: every error path of every plug-in, taken with the host's
// longjmp exit, which leaves a plug-in without running a destructor, so any
// heap memory it holds when it reports an error is lost. ctest runs this
// program under valgrind's leak checker (and, in the sanitizer build, under
// LeakSanitizer); here each call is also checked to leave no array behind
// and to return nothing when it fails.
//
// The paths, case by case of the shared tables (tests/cases):
//  - the case itself: its input errors, and its successes;
//  - each array creation of a successful case refused in turn, with both
//    exits;
//  - where the refusing heap exists (Linux), each allocation the plug-in
//    makes itself refused in turn, with both exits;
// and, beyond the tables, every plug-in's check of inputs of 2^31 elements.
#include "case_table.hpp"
#include "failing_heap.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using case_table::Case;
using mexhost::ErrorExit;

constexpr ErrorExit kExits[] = {ErrorExit::longjmp, ErrorExit::exception};

// No plug-in makes this many arrays or allocations in one call of the
// tables; reaching it means a call never stops failing.
constexpr int kMostSteps = 64;

std::vector<Case> load_all() { return case_table::load_all(CASE_FILES); }

class LeakRun : public ::testing::TestWithParam<Case> {
 protected:
  // One call, checked for what it leaves behind.
  mexhost::CallResult call(const mexhost::Plugin &plugin, int32_t nlhs,
                           const std::vector<const mxArray *> &inputs,
                           const mexhost::CallOptions &options) {
    const int64_t before = mexhost::live_arrays();
    mexhost::CallResult r = plugin.call(nlhs, inputs, options);
    EXPECT_EQ(mexhost::live_arrays(), before + static_cast<int64_t>(r.outputs.size()))
        << "arrays left behind";
    if (r.failed) {
      EXPECT_TRUE(r.outputs.empty()) << "a failed call returned outputs";
      EXPECT_NE(r.error.rfind("plug-in ", 0), 0u) << "the host failed the call: " << r.error;
      EXPECT_FALSE(r.error.empty());
    }
    return r;
  }
};

TEST_P(LeakRun, EveryErrorPathLeavesNothing) {
  const Case &c = GetParam();
  const auto &body = c.body;
  if (!case_table::dims_fit_32_bits(body)) GTEST_SKIP() << "a dimension beyond 32 bits: Octave only";
  const std::string path = testing_support::plugin_path(c.function);
  const mexhost::Plugin plugin(path);
  const case_table::Inputs in(body);
  const auto nlhs = body.at("nargout").get<int32_t>();

  // The case itself, leaving by longjmp when it fails.
  const mexhost::CallResult r = call(plugin, nlhs, in.handles, {ErrorExit::longjmp, -1});
  if (body.contains("error")) {
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, body.at("error").get<std::string>());
    return;
  }
  ASSERT_FALSE(r.failed) << r.error;

  for (const ErrorExit exit : kExits) {
    SCOPED_TRACE(exit == ErrorExit::longjmp ? "longjmp exit" : "exception exit");
    // Each array creation refused in turn, until the call needs no more.
    int refused = 0;
    for (;; ++refused) {
      ASSERT_LT(refused, kMostSteps);
      const mexhost::CallResult f = call(plugin, nlhs, in.handles, {exit, refused});
      if (!f.failed) break;
    }
    EXPECT_GE(refused, 1) << "a successful call with no array refused";

    // Each allocation of the plug-in's own refused in turn.
    if (!failing_heap::available()) continue;
    for (long n = 0;; ++n) {
      ASSERT_LT(n, kMostSteps);
      failing_heap::arm(path, n);
      const mexhost::CallResult f = call(plugin, nlhs, in.handles, {exit, -1});
      const bool tripped = failing_heap::disarm();
      if (!tripped) {
        EXPECT_FALSE(f.failed) << "allocation " << n << ": " << f.error;
        break;
      }
      EXPECT_TRUE(f.failed) << "allocation " << n << " refused, and the call succeeded";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, LeakRun, ::testing::ValuesIn(load_all()),
                         [](const ::testing::TestParamInfo<Case> &p) {
                           return p.param.function + "_" + std::to_string(p.index);
                         });

// Inputs of 2^31 elements, which the tables cannot hold: each plug-in's
// size check, with both exits.
TEST(LeakRunHugeInputs, SizeChecksLeaveNothing) {
  using mexhost::Array;
  struct Call {
    const char *plugin;
    int32_t nlhs;
    std::vector<Array> inputs;
    const char *error;
  };
  auto inputs = [](auto... arrays) {
    std::vector<Array> v;
    (v.push_back(std::move(arrays)), ...);
    return v;
  };
  const int32_t m = 65536, n = 32768;  // 2^31 elements
  Call calls[] = {
      {"valspan", 2, inputs(mexhost::huge(m, n)), "MTX arg must have fewer than 2^31 elements."},
      {"zudir", 2, inputs(mexhost::huge(m, n)), "MTX arg must have fewer than 2^31 elements."},
      {"lutwarp", 1,
       inputs(mexhost::huge(m, n), mexhost::row({0, 1}), mexhost::scalar(0), mexhost::scalar(1)),
       "IMAGE arg must have fewer than 2^31 elements."},
      {"centroidpass", 2, inputs(mexhost::huge(m, n), mexhost::real(m, 1)),
       "input 1 (X) must have fewer than 2^31 elements"},
      {"centroidpass", 2, inputs(mexhost::real(m, 1), mexhost::huge(m, n)),
       "input 2 (CX) must have fewer than 2^31 elements"},
      {"zonefuse", 1,
       inputs(mexhost::real(0, 2), mexhost::real(0, 1), mexhost::scalar(0), mexhost::huge(m, n),
              mexhost::real(0, 0)),
       "Error in merging adjacent regions: scales must have fewer than 2^31 elements"},
  };
  for (const Call &c : calls) {
    const std::string path = testing_support::plugin_path(c.plugin);
    if (!std::ifstream(path)) continue;  // not built here
    const mexhost::Plugin plugin(path);
    std::vector<const mxArray *> handles;
    for (const Array &a : c.inputs) handles.push_back(a.get());
    for (const ErrorExit exit : kExits) {
      const int64_t before = mexhost::live_arrays();
      const mexhost::CallResult r = plugin.call(c.nlhs, handles, {exit, -1});
      EXPECT_TRUE(r.failed) << c.plugin;
      EXPECT_EQ(r.error, c.error);
      EXPECT_TRUE(r.outputs.empty());
      EXPECT_EQ(mexhost::live_arrays(), before);
    }
  }
}

// The refusing heap reaches a plug-in's own allocations: centroidpass takes
// its working memory with malloc and calloc and reports their failure, by
// either exit, having released what it took before (the second refusal).
TEST(FailingHeap, ReachesThePlugins) {
  if (!failing_heap::available()) GTEST_SKIP() << "no refusing heap in this build";
  const std::string path = testing_support::plugin_path("centroidpass");
  if (!std::ifstream(path)) GTEST_SKIP() << "centroidpass not built here";
  const mexhost::Plugin plugin(path);
  mexhost::Array x = mexhost::row({1, 2, 9, 10});
  mexhost::Array cx = mexhost::row({0, 10});
  for (const ErrorExit exit : kExits)
    for (long n : {0L, 1L}) {
      failing_heap::arm(path, n);
      const mexhost::CallResult r = plugin.call(2, {x.get(), cx.get()}, {exit, -1});
      EXPECT_TRUE(failing_heap::disarm());
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.error, "Error allocating working memory");
    }
}

}  // namespace
