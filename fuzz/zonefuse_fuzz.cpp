// Fuzz target for zonefuse: any argument count, output count, class, shape
// and values, mostly region graphs that keep or just break the contract
// (region numbers, sizes around the small-set limit of 300, similarities and
// scale values from the interesting doubles). Every call is checked against
// the checks in order; a call that succeeds prints its three diagnostic
// lines and returns R x numSegmentation labels, each the index of a root of
// its own set in 0 .. R - 1, equal to the literal merging's (with 64-bit set
// sizes where the sizes could add up past the 32-bit range).
#include "fuzz_support.hpp"
#include "literal_zonefuse.hpp"

#include <cstdio>

namespace {

constexpr const char *kName = "zonefuse";

const char *expected_error(const fuzz::Inputs &in) {
  if (in.size() < 2) return "Error in merging adjacent regions: five inputs are required";
  if (mxGetM(in[1]) != mxGetM(in[0]) || mxGetN(in[0]) != 2)
    return "Error in merging adjacent regions: invalid input";
  if (in.size() < 5) return "Error in merging adjacent regions: five inputs are required";
  static const char *const kNotRealDouble[5] = {
      "Error in merging adjacent regions: pairs must be a real, full double array",
      "Error in merging adjacent regions: similarity must be a real, full double array",
      "Error in merging adjacent regions: numSuperpixel must be a real, full double array",
      "Error in merging adjacent regions: scales must be a real, full double array",
      "Error in merging adjacent regions: sizes must be a real, full double array"};
  for (int k = 0; k < 5; ++k)
    if (!fuzz::is_real_double(in[k])) return kNotRealDouble[k];
  const int32_t nadj = mxGetM(in[0]);
  if (nadj > 0 && mxGetN(in[1]) < 1)
    return "Error in merging adjacent regions: similarity must have at least one column";
  if (fuzz::element_count(in[2]) != 1)
    return "Error in merging adjacent regions: numSuperpixel must be a scalar";
  const double count = mxGetPr(in[2])[0];
  if (!(count >= 0 && count <= INT32_MAX && count == std::floor(count)))
    return "Error in merging adjacent regions: numSuperpixel must be a whole number from 0 to "
           "2147483647";
  const int64_t scales = fuzz::element_count(in[3]);
  if (scales > INT32_MAX)
    return "Error in merging adjacent regions: scales must have fewer than 2^31 elements";
  if (scales * static_cast<int64_t>(count) > INT32_MAX)
    return "Error in merging adjacent regions: labels must have fewer than 2^31 elements";
  if (fuzz::element_count(in[4]) < static_cast<int64_t>(count))
    return "Error in merging adjacent regions: sizes must have at least numSuperpixel values";
  const double *sizes = mxGetPr(in[4]);
  for (int64_t i = 0; i < static_cast<int64_t>(count); ++i) {
    const double whole = std::trunc(sizes[i]);
    if (!(whole >= INT32_MIN && whole <= INT32_MAX))
      return "Error in merging adjacent regions: sizes must truncate to integers from "
             "-2147483648 to 2147483647";
  }
  const double *pairs = mxGetPr(in[0]);
  for (int64_t i = 0; i < 2 * static_cast<int64_t>(nadj); ++i)
    if (!(pairs[i] >= 1 && pairs[i] <= count && pairs[i] == std::floor(pairs[i])))
      return "Error in merging adjacent regions: pairs must hold whole region numbers from 1 to "
             "numSuperpixel";
  const double *similarity = mxGetPr(in[1]);
  for (int32_t i = 0; i < nadj; ++i)
    if (std::isnan(similarity[i]))
      return "Error in merging adjacent regions: similarity must not be NaN";
  return nullptr;
}

// Whether the call would need more memory or time than a fuzz run should
// spend: a region count beyond the arrays a fuzz input can make (only the
// huge array holds that many sizes), or a very large labels matrix.
bool too_large(const fuzz::Inputs &in) {
  if (in.size() < 5 || !fuzz::is_real_double(in[2]) || fuzz::element_count(in[2]) != 1)
    return false;
  const double count = mxGetPr(in[2])[0];
  if (!(count > 0)) return false;
  return count > fuzz::kMaxElements ||
         count * static_cast<double>(fuzz::element_count(in[3])) > (1 << 22);
}

mexhost::Array matrix(int32_t m, int32_t n, std::vector<double> values) {
  return mexhost::real(m, n, values);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::plugin(kName);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader reader(data, size);
  const mexhost::CallOptions options = fuzz::any_options(reader);
  const int32_t nlhs = reader.in_range(0, 2);
  const int32_t nrhs = reader.chance(92) ? 5 : reader.in_range(0, 6);

  // The region graph. The shape of every input is read first, so that short
  // inputs make whole calls; small graphs then take their values from the
  // input one by one, large ones (many regions, or more edges than the
  // insertion sort takes) from a generator seeded by the input, so they cost
  // few bytes.
  const int kind = reader.in_range(0, 9);
  const double regions = kind <= 6   ? reader.in_range(0, 12)
                         : kind <= 8 ? reader.in_range(13, 2000)
                                     : reader.value();
  const int32_t top = regions >= 1 && regions <= 2000 ? static_cast<int32_t>(regions) : 1;
  const int32_t nadj = reader.chance(75) ? reader.in_range(0, 30) : reader.dimension();
  const int32_t similarity_columns = reader.chance(90) ? 1 : reader.in_range(0, 2);
  const int32_t scale_rows = reader.chance(85) ? 1 : reader.in_range(0, 2);
  const int32_t scale_cols = reader.chance(70) ? reader.in_range(1, 3) : reader.in_range(0, 4);
  const int32_t size_count = reader.chance(92) ? top : reader.in_range(0, top + 2);
  const bool generated = nadj > 16 || top > 12;
  uint64_t state = reader.word() | 1;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const uint64_t grid = 1 + static_cast<uint64_t>(reader.in_range(0, 40));
  const uint64_t size_spread = 1 + static_cast<uint64_t>(reader.in_range(0, 900));
  const int32_t size_shift = reader.chance(85) ? 0 : reader.in_range(0, 300);

  std::vector<double> pairs(2 * static_cast<size_t>(nadj));
  std::vector<double> similarity(static_cast<size_t>(nadj) * similarity_columns);
  std::vector<double> sizes(static_cast<size_t>(size_count));
  if (generated) {
    // Region numbers in 1 .. R; weights on a coarse grid (ties) or spread;
    // sizes around the small-set limit, now and then shifted below zero.
    for (double &p : pairs) p = 1.0 + static_cast<double>(next() % static_cast<uint64_t>(top));
    for (double &w : similarity)
      w = static_cast<double>(next() % (grid + 1)) / static_cast<double>(grid);
    for (double &z : sizes)
      z = static_cast<double>(next() % size_spread) - static_cast<double>(size_shift);
    // Now and then one value from the input somewhere.
    if (reader.chance(30) && !pairs.empty())
      pairs[next() % pairs.size()] = reader.value();
    if (reader.chance(30) && !similarity.empty())
      similarity[next() % similarity.size()] = reader.value();
  } else {
    for (double &p : pairs) p = reader.chance(96) ? reader.in_range(1, top) : reader.value();
    for (double &w : similarity)
      w = reader.chance(60) ? reader.in_range(-2, 12) / 10.0 : reader.value();
    for (double &z : sizes) {
      // Mostly around the small-set limit; now and then below zero, near
      // 2^31 (unions past the 32-bit range) or any value.
      const int size_kind = reader.in_range(0, 11);
      z = size_kind <= 5   ? reader.in_range(0, 700)
          : size_kind <= 7 ? reader.in_range(298, 302)
          : size_kind == 8 ? reader.in_range(-400, 100) + reader.in_range(0, 9) / 10.0
          : size_kind == 9 ? 2147483647.0 - reader.in_range(0, 1000)
                           : reader.value();
    }
  }
  std::vector<double> scales(static_cast<size_t>(scale_rows) * scale_cols);
  static const double kScales[] = {0, 0.5, 1, 10, 100, 300, 1000, 1e4, 1e6};
  for (double &z : scales) z = reader.chance(70) ? kScales[reader.in_range(0, 8)] : reader.value();

  fuzz::Inputs in;
  for (int32_t k = 0; k < nrhs; ++k) {
    if (reader.chance(4)) {
      in.add(fuzz::any_array(reader));
      continue;
    }
    switch (k) {
      case 0: in.add(matrix(nadj, 2, pairs)); break;
      case 1: in.add(matrix(nadj, similarity_columns, similarity)); break;
      case 2: in.add(mexhost::scalar(regions)); break;
      case 3: in.add(matrix(scale_rows, scale_cols, scales)); break;
      case 4:
        in.add(reader.flag() ? matrix(1, size_count, sizes) : matrix(size_count, 1, sizes));
        break;
      default: in.add(fuzz::any_array(reader)); break;
    }
  }
  if (too_large(in)) return 0;

  const mexhost::CallResult r = fuzz::call(kName, nlhs, in, options);
  if (const char *error = expected_error(in)) {
    FUZZ_CHECK(r.failed && r.error == error, "expected \"%s\", got %s \"%s\"", error,
               r.failed ? "the error" : "success", r.error.c_str());
    FUZZ_CHECK(r.lines.empty(), "printed \"%s\" before an input check failed", r.console.c_str());
    return 0;
  }

  // Inputs inside the contract: the diagnostics first, in every outcome.
  const int32_t R = static_cast<int32_t>(mxGetPr(in[2])[0]);
  const int32_t S = static_cast<int32_t>(fuzz::element_count(in[3]));
  char line[3][128];
  std::snprintf(line[0], sizeof line[0], "nadj: %d", mxGetM(in[0]));
  std::snprintf(line[1], sizeof line[1], "m: %d, n: %d", mxGetM(in[3]), mxGetN(in[3]));
  std::snprintf(line[2], sizeof line[2], "numSuperpixel: %.1f, numSegmentation: %d",
                mxGetPr(in[2])[0], S);
  FUZZ_CHECK(r.lines == (std::vector<std::string>{line[0], line[1], line[2]}),
             "printed \"%s\"", r.console.c_str());
  if (options.fail_create_at == 0) {
    FUZZ_CHECK(r.failed && r.error == "Error in merging adjacent regions: cannot create the labels matrix",
               "with the labels matrix refused: %s", r.failed ? r.error.c_str() : "success");
    return 0;
  }
  if (nlhs > 1) {
    FUZZ_CHECK(r.failed && r.error == fuzz::kUnassigned, "with %d outputs: %s", nlhs,
               r.failed ? r.error.c_str() : "success");
    return 0;
  }
  FUZZ_CHECK(!r.failed, "unexpected error \"%s\"", r.error.c_str());
  FUZZ_CHECK(r.outputs.size() == 1, "%zu outputs", r.outputs.size());
  FUZZ_CHECK(fuzz::dims_of(r.outputs[0].get()) == (std::vector<int32_t>{R, S}),
             "labels of size %s for %d regions and %d scale values",
             fuzz::shape_text(fuzz::dims_of(r.outputs[0].get())).c_str(), R, S);
  const std::vector<double> labels = mexhost::values(r.outputs[0].get());
  for (int32_t k = 0; k < S; ++k) {
    const double *column = labels.data() + static_cast<size_t>(k) * R;
    for (int32_t l = 0; l < R; ++l) {
      const double label = column[l];
      FUZZ_CHECK(label >= 0 && label < R && label == std::floor(label),
                 "label %g of region %d in column %d", label, l, k);
      const auto root = static_cast<int32_t>(label);
      FUZZ_CHECK(column[root] == label, "region %d has label %d, whose own label is %g", l, root,
                 column[root]);
    }
  }
  double magnitude = 0;
  for (int32_t l = 0; l < R; ++l) magnitude += std::fabs(std::trunc(mxGetPr(in[4])[l]));
  const std::vector<double> want =
      magnitude <= INT32_MAX
          ? literal_zonefuse::labels(mxGetPr(in[0]), mxGetM(in[0]), mxGetPr(in[1]),
                                     mxGetPr(in[2])[0], mxGetPr(in[3]), S, mxGetPr(in[4]))
          : literal_zonefuse::labels<long long>(mxGetPr(in[0]), mxGetM(in[0]), mxGetPr(in[1]),
                                                mxGetPr(in[2])[0], mxGetPr(in[3]), S,
                                                mxGetPr(in[4]));
  for (size_t i = 0; i < labels.size(); ++i)
    FUZZ_CHECK(labels[i] == want[i], "label %zu: %g, literal %g", i, labels[i], want[i]);
  return 0;
}
