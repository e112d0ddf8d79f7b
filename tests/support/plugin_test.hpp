// Shared helpers for tests that drive a plug-in through the embedded host.
#ifndef TESTS_PLUGIN_TEST_HPP
#define TESTS_PLUGIN_TEST_HPP

#include "mexhost.hpp"
#include "double_bits.hpp"
#include "plugin_path.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {


// Values compared by their bits: NaN equals NaN, +0 differs from -0.
inline ::testing::AssertionResult same_bits(const std::vector<double> &actual,
                                            const std::vector<double> &expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure()
           << "size " << actual.size() << ", expected " << expected.size();
  for (size_t i = 0; i < actual.size(); ++i)
    if (bits(actual[i]) != bits(expected[i]))
      return ::testing::AssertionFailure()
             << "element " << i << " is " << actual[i] << " (bits " << std::hex
             << bits(actual[i]) << "), expected " << expected[i] << " (bits "
             << bits(expected[i]) << ")";
  return ::testing::AssertionSuccess();
}

// A fixture that loads one plug-in per suite and checks that every call
// leaves no array behind but the outputs it returned.
template <const char *Name>
class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plugin_ = std::make_unique<mexhost::Plugin>(plugin_path(Name));
  }
  static void TearDownTestSuite() { plugin_.reset(); }

  // Calls the plug-in; inputs stay owned by the caller.
  mexhost::CallResult call(int32_t nlhs, const std::vector<const mxArray *> &inputs,
                           const mexhost::CallOptions &options = {}) {
    const int64_t before = mexhost::live_arrays();
    mexhost::CallResult r = plugin_->call(nlhs, inputs, options);
    EXPECT_EQ(mexhost::live_arrays(), before + static_cast<int64_t>(r.outputs.size()))
        << "the call left arrays behind";
    if (r.failed) {
      EXPECT_TRUE(r.outputs.empty());
    }
    return r;
  }

  // Calls and expects failure with exactly `message`.
  void expect_error(int32_t nlhs, const std::vector<const mxArray *> &inputs,
                    const std::string &message) {
    const mexhost::CallResult r = call(nlhs, inputs);
    EXPECT_TRUE(r.failed) << "expected the error: " << message;
    EXPECT_EQ(r.error, message);
  }

  static std::unique_ptr<mexhost::Plugin> plugin_;
};

template <const char *Name>
std::unique_ptr<mexhost::Plugin> PluginTest<Name>::plugin_;

}  // namespace testing_support

#endif  // TESTS_PLUGIN_TEST_HPP
