// Runs the shared JSON case tables through the embedded host.
#include "case_table.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using case_table::Case;
using case_table::bits;
using case_table::json;
using case_table::parse_size;
using case_table::parse_values;

// CASE_FILES names the table files, and every case they hold becomes one test parameter.
std::vector<Case> load_all() { return case_table::load_all(CASE_FILES); }

// Only the Linux build of a plug-in prints its diagnostic lines.
#if defined(__linux__)
constexpr bool kDiagnostics = true;
#else
constexpr bool kDiagnostics = false;
#endif

class CaseTable : public ::testing::TestWithParam<Case> {};

TEST_P(CaseTable, MatchesTheTable) {
  const Case &c = GetParam();
  const json &body = c.body;
  SCOPED_TRACE(c.function + ": " + body.at("name").get<std::string>());
  if (!case_table::dims_fit_32_bits(body)) GTEST_SKIP() << "a dimension beyond 32 bits: Octave only";

  const case_table::Inputs in(body);
  const std::vector<const mxArray *> &inputs = in.handles;
  mexhost::Plugin plugin(testing_support::plugin_path(c.function));
  // The count is taken after the inputs and the plug-in exist, so only arrays made during the call
  // can change it.
  const int64_t live_before = mexhost::live_arrays();
  mexhost::CallResult r = plugin.call(body.at("nargout").get<int32_t>(), inputs);

  std::vector<std::string> lines;
  // Expected output is the Linux-only diagnostics first, then the table's own lines; EXPECT_EQ
  // compares in order, so this order must match what the plug-in prints.
  if (kDiagnostics && body.contains("diagnostics"))
    lines = body.at("diagnostics").get<std::vector<std::string>>();
  if (body.contains("lines")) {
    for (const std::string &line : body.at("lines").get<std::vector<std::string>>())
      lines.push_back(line);
  }
  EXPECT_EQ(r.lines, lines);

  if (body.contains("error")) {
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, body.at("error").get<std::string>());
    // A failing call must free every array it made before leaving, whichever way the error was
    // raised.
    EXPECT_EQ(mexhost::live_arrays(), live_before);
    return;
  }
  ASSERT_FALSE(r.failed) << r.error;
  const json &outs = body.at("outputs");
  // ASSERT rather than EXPECT, since the loop below indexes r.outputs by the table's count.
  ASSERT_EQ(r.outputs.size(), outs.size());
  for (size_t k = 0; k < outs.size(); ++k) {
    const mxArray *got = r.outputs[k].get();
    EXPECT_EQ(mexhost::dims(got), parse_size(outs[k].at("size"))) << "output " << k + 1;
    const std::vector<double> want = parse_values(outs[k].value("data", ""));
    const std::vector<double> have = mexhost::values(got);
    // Stops this test before the element loop can read have[i] past its end.
    ASSERT_EQ(have.size(), want.size()) << "output " << k + 1;
    for (size_t i = 0; i < want.size(); ++i) {
      // Any NaN matches any NaN whatever its payload; every other value is compared through bits()
      // rather than ==.
      const bool same = std::isnan(want[i]) ? std::isnan(have[i]) : bits(want[i]) == bits(have[i]);
      EXPECT_TRUE(same) << "output " << k + 1 << " element " << i + 1 << ": " << have[i]
                        << ", expected " << want[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CaseTable, ::testing::ValuesIn(load_all()),
                         [](const ::testing::TestParamInfo<Case> &p) {
                           // The function name repeats across a table's cases, so the parameter
                           // index keeps each test name unique.
                           std::string name = p.param.function + "_" + std::to_string(p.index);
                           return name;
                         });

}  // namespace
