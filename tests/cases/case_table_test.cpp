// Runs the shared JSON case tables through the embedded host.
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

using nlohmann::json;

std::vector<double> parse_values(const std::string &text) {
  std::vector<double> out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    char *end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0')
      throw std::invalid_argument("bad value '" + token + "'");
    out.push_back(v);
  }
  return out;
}

std::vector<int32_t> parse_size(const json &j) {
  std::vector<int32_t> dims;
  for (const json &d : j) dims.push_back(d.get<int32_t>());
  return dims;
}

mexhost::Array make_input(const json &j) {
  const std::string cls = j.value("class", "double");
  if (cls == "char") return mexhost::chars(j.at("text").get<std::string>());
  const std::vector<int32_t> dims = parse_size(j.at("size"));
  const std::vector<double> data = parse_values(j.value("data", ""));
  if (cls == "double") {
    if (j.contains("imag"))
      return mexhost::complex(dims.at(0), dims.at(1), data,
                              parse_values(j.at("imag").get<std::string>()));
    if (j.value("sparse", false)) return mexhost::sparse(dims.at(0), dims.at(1), data);
    return mexhost::nd(dims, data);
  }
  if (dims.size() != 2) throw std::invalid_argument("only doubles may have 3-D sizes");
  if (cls == "single") return mexhost::single(dims[0], dims[1], data);
  if (cls == "int32") return mexhost::int32(dims[0], dims[1], data);
  if (cls == "logical") return mexhost::logical(dims[0], dims[1], data);
  throw std::invalid_argument("unknown class " + cls);
}

uint64_t bits(double x) {
  uint64_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

struct Case {
  std::string file;
  std::string function;
  json body;
};

std::vector<Case> load_all() {
  std::vector<Case> all;
  std::istringstream files(CASE_FILES);
  std::string path;
  while (std::getline(files, path, '|')) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const json table = json::parse(in);
    for (const json &c : table.at("cases"))
      all.push_back({path, table.at("plugin").get<std::string>(), c});
  }
  return all;
}

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.function << ": " << c.body.at("name").get<std::string>();
}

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

  std::vector<mexhost::Array> owned;
  std::vector<const mxArray *> inputs;
  for (const json &in : body.at("inputs")) {
    owned.push_back(make_input(in));
    inputs.push_back(owned.back().get());
  }
  mexhost::Plugin plugin(testing_support::plugin_path(c.function));
  const int64_t live_before = mexhost::live_arrays();
  mexhost::CallResult r = plugin.call(body.at("nargout").get<int32_t>(), inputs);

  std::vector<std::string> lines;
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
    EXPECT_EQ(mexhost::live_arrays(), live_before);
    return;
  }
  ASSERT_FALSE(r.failed) << r.error;
  const json &outs = body.at("outputs");
  ASSERT_EQ(r.outputs.size(), outs.size());
  for (size_t k = 0; k < outs.size(); ++k) {
    const mxArray *got = r.outputs[k].get();
    EXPECT_EQ(mexhost::dims(got), parse_size(outs[k].at("size"))) << "output " << k + 1;
    const std::vector<double> want = parse_values(outs[k].value("data", ""));
    const std::vector<double> have = mexhost::values(got);
    ASSERT_EQ(have.size(), want.size()) << "output " << k + 1;
    for (size_t i = 0; i < want.size(); ++i) {
      const bool same = std::isnan(want[i]) ? std::isnan(have[i]) : bits(want[i]) == bits(have[i]);
      EXPECT_TRUE(same) << "output " << k + 1 << " element " << i + 1 << ": " << have[i]
                        << ", expected " << want[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, CaseTable, ::testing::ValuesIn(load_all()),
                         [](const ::testing::TestParamInfo<Case> &p) {
                           std::string name = p.param.function + "_" + std::to_string(p.index);
                           return name;
                         });

}  // namespace
