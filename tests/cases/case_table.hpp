// The shared JSON case tables: loading them and building their inputs, for
// the suites that run them through the embedded host (case_table_test here,
// and the leak run of tests/leaks).
#ifndef TESTS_CASES_CASE_TABLE_HPP
#define TESTS_CASES_CASE_TABLE_HPP

#include "mexhost.hpp"
#include "double_bits.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace case_table {

using nlohmann::json;

inline std::vector<double> parse_values(const std::string &text) {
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

inline std::vector<int32_t> parse_size(const json &j) {
  std::vector<int32_t> dims;
  for (const json &d : j) dims.push_back(d.get<int32_t>());
  return dims;
}

inline mexhost::Array make_input(const json &j) {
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

// True when every dimension of every input fits a 32-bit count. An array
// with a larger dimension (an empty one, in practice) exists only on a host
// whose dimensions are 64-bit, such as Octave: the embedded host counts in
// 32 bits, as the MEX interface does, and leaves such cases to Octave.
inline bool dims_fit_32_bits(const json &body) {
  for (const json &in : body.at("inputs")) {
    if (!in.contains("size")) continue;
    for (const json &d : in.at("size"))
      if (d.get<int64_t>() > INT32_MAX) return false;
  }
  return true;
}

using testing_support::bits;

struct Case {
  std::string file;
  std::string function;
  json body;
};

// Every case of the tables whose paths `files` lists, separated by '|'.
inline std::vector<Case> load_all(const std::string &files) {
  std::vector<Case> all;
  std::istringstream list(files);
  std::string path;
  while (std::getline(list, path, '|')) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const json table = json::parse(in);
    for (const json &c : table.at("cases"))
      all.push_back({path, table.at("plugin").get<std::string>(), c});
  }
  return all;
}

inline void PrintTo(const Case &c, std::ostream *os) {
  *os << c.function << ": " << c.body.at("name").get<std::string>();
}

// The case's inputs, built and owned.
struct Inputs {
  std::vector<mexhost::Array> owned;
  std::vector<const mxArray *> handles;
  explicit Inputs(const json &body) {
    for (const json &in : body.at("inputs")) {
      owned.push_back(make_input(in));
      handles.push_back(owned.back().get());
    }
  }
};

}  // namespace case_table

#endif  // TESTS_CASES_CASE_TABLE_HPP
