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
//    makes itself refused in turn, with both exits.
#include "case_table.hpp"
#include "failing_heap.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"

#include <gtest/gtest.h>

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

// The refusing heap reaches a plug-in's own allocations: centroidpass takes
// its working memory with malloc and calloc and reports their failure.
TEST(FailingHeap, ReachesThePlugins) {
  if (!failing_heap::available()) GTEST_SKIP() << "no refusing heap in this build";
  const std::string path = testing_support::plugin_path("centroidpass");
  const mexhost::Plugin plugin(path);
  mexhost::Array x = mexhost::row({1, 2, 9, 10});
  mexhost::Array cx = mexhost::row({0, 10});
  for (long n : {0L, 1L}) {
    failing_heap::arm(path, n);
    const mexhost::CallResult r = plugin.call(2, {x.get(), cx.get()}, {ErrorExit::longjmp, -1});
    EXPECT_TRUE(failing_heap::disarm());
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "Error allocating working memory");
  }
}

}  // namespace
