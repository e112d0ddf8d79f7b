// The lutwarp gateway compiled against a host whose sizes are 64 bits wide
// (wide_host/mex.h), as in the Octave build: counts of 2^31 and more reach
// the gateway as they are, and a table of 2^32 + k entries must not be taken
// for one of k. The arrays here only claim their sizes; the checks must fire
// before any element of them is read.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"

struct mxArray_tag {
  uint64_t m = 0, n = 0;
  bool real_double = true;
  std::vector<double> data;  // empty for the arrays that only claim a size
};

namespace {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::unique_ptr<mxArray>> g_made;  // the test's own bookkeeping
std::string g_console;

mxArray *make(uint64_t m, uint64_t n, std::vector<double> data = {}) {
  g_made.push_back(std::make_unique<mxArray>());
  mxArray *a = g_made.back().get();
  a->m = m;
  a->n = n;
  a->data = std::move(data);
  return a;
}

}  // namespace

extern "C" {
double *mxGetPr(const mxArray *a) { return const_cast<double *>(a->data.data()); }
uint64_t mxGetM(const mxArray *a) { return a->m; }
uint64_t mxGetN(const mxArray *a) { return a->n; }
bool mxIsNumeric(const mxArray *a) { return a->real_double; }
bool mxIsDouble(const mxArray *a) { return a->real_double; }
bool mxIsSparse(const mxArray *) { return false; }
bool mxIsComplex(const mxArray *) { return false; }
mxArray *mxCreateDoubleMatrix(uint64_t m, uint64_t n, mxComplexity) {
  return make(m, n, std::vector<double>(static_cast<size_t>(m * n), 0.0));
}
void mexErrMsgTxt(const char *text) { throw Error(text); }
int mexPrintf(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int written = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_console += line;
  return written;
}
}

namespace {

// Calls lutwarp with these inputs; the error message, or "" and the result.
std::string call(std::vector<mxArray *> inputs, std::vector<double> *result = nullptr) {
  mxArray *out[1] = {nullptr};
  std::vector<const mxArray *> in(inputs.begin(), inputs.end());
  try {
    mexFunction(1, out, static_cast<int>(in.size()), in.data());
  } catch (const Error &e) {
    return e.what();
  }
  if (result != nullptr) *result = out[0]->data;
  return "";
}

constexpr uint64_t k2To31 = uint64_t{1} << 31;
constexpr uint64_t k2To32 = uint64_t{1} << 32;

TEST(LutwarpWideHost, SmallCallsMapAsUsual) {
  std::vector<double> result;
  g_console.clear();
  EXPECT_EQ(call({make(1, 3, {0.5, 2, -1}), make(1, 3, {0, 10, 20}), make(1, 1, {0}),
                  make(1, 1, {1})},
                 &result),
            "");
  EXPECT_EQ(result, (std::vector<double>{5, 20, -10}));
  EXPECT_EQ(g_console,
            "Warning: Extrapolating to right of lookup table...\n"
            "Warning: Extrapolating to left of lookup table...\n");
}

// 2^31 to 2^32 - 1 entries would wrap to a negative length, 2^32 + k entries
// to a length of k; as a row and as a column, with images with and without
// elements.
TEST(LutwarpWideHost, TablesOf2To31EntriesOrMoreAreRefused) {
  for (const uint64_t n :
       {k2To31, k2To31 + 1, k2To32 - 1, k2To32, k2To32 + 2, k2To32 + 1000}) {
    for (const bool row : {true, false}) {
      for (const uint64_t image_columns : {uint64_t{3}, uint64_t{0}}) {
        SCOPED_TRACE(std::to_string(n) + (row ? " as a row" : " as a column") +
                     ", image of " + std::to_string(image_columns));
        mxArray *table = row ? make(1, n) : make(n, 1);
        const std::vector<double> values(static_cast<size_t>(image_columns), 0.5);
        EXPECT_EQ(call({make(1, image_columns, values), table, make(1, 1, {0}),
                        make(1, 1, {1})}),
                  "LUT arg must have fewer than 2^31 elements.");
      }
    }
  }
}

// The image is checked first, and both only after the interface's checks.
TEST(LutwarpWideHost, CountChecksComeAfterTheInterfaceChecks) {
  mxArray *huge_image = make(1, k2To32 + 3);
  mxArray *huge_table = make(k2To31, 1);
  mxArray *table = make(1, 3, {0, 10, 20});
  mxArray *one = make(1, 1, {1});
  mxArray *pair = make(1, 2, {1, 2});
  mxArray *text = make(1, 1, {1});
  text->real_double = false;
  EXPECT_EQ(call({huge_image, huge_table, one, one}),
            "IMAGE arg must have fewer than 2^31 elements.");
  EXPECT_EQ(call({huge_image, table, one, one}),
            "IMAGE arg must have fewer than 2^31 elements.");
  EXPECT_EQ(call({huge_image, huge_table, one, one, pair}),
            "WARNINGS arg must be a real scalar.");
  EXPECT_EQ(call({make(1, 2, {1, 2}), huge_table, one, text}),
            "INCREMENT arg must be a real scalar.");
  EXPECT_EQ(call({make(1, 2, {1, 2}), huge_table, pair, one}),
            "ORIGIN arg must be a real scalar.");
  EXPECT_EQ(call({huge_image, text, one, one}),
            "LUT arg must be a real non-sparse matrix.");
}

}  // namespace
