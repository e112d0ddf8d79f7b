// labels = zonefuse(pairs, similarity, numSuperpixel, scales, sizes)
//
// Merges a region adjacency graph into coarser segmentations, one per scale
// value: threshold merging along the edges by ascending dissimilarity
// (1 - similarity), then a sweep that joins every set smaller than
// min_region_size to a neighbour. Column k of `labels` holds, for every
// region, the zero-based index of the root of its set at scale value k.
//
// The gateway checks the inputs, prints the diagnostics, creates the output
// and hands the rest to fuse_regions (zonefuse_core.h), which takes all the
// working memory. Every input is checked before anything is allocated,
// printed or created; the first failure is reported, and nothing is left
// behind. A failed allocation is reported once the working memory is freed
// (the labels matrix, not yet in an output slot, is the host's to free).
#include <cstdint>
#include <new>

#include "mexapi.h"
#include "mexchecks.h"
#include "zonefuse_core.h"

namespace {

constexpr const char *kTooFewInputs =
    "Error in merging adjacent regions: five inputs are required";
constexpr const char *kInvalidInput = "Error in merging adjacent regions: invalid input";
constexpr const char *kNotRealDouble[5] = {
    "Error in merging adjacent regions: pairs must be a real, full double array",
    "Error in merging adjacent regions: similarity must be a real, full double array",
    "Error in merging adjacent regions: numSuperpixel must be a real, full double array",
    "Error in merging adjacent regions: scales must be a real, full double array",
    "Error in merging adjacent regions: sizes must be a real, full double array"};
constexpr const char *kTooManyPairs =
    "Error in merging adjacent regions: pairs must have fewer than 2^31 rows";
constexpr const char *kNoSimilarity =
    "Error in merging adjacent regions: similarity must have at least one column";
constexpr const char *kCountNotScalar =
    "Error in merging adjacent regions: numSuperpixel must be a scalar";
constexpr const char *kCountNotWhole =
    "Error in merging adjacent regions: numSuperpixel must be a whole number from 0 to "
    "2147483647";
constexpr const char *kTooManyScaleRows =
    "Error in merging adjacent regions: scales must have fewer than 2^31 rows";
constexpr const char *kTooManyScaleColumns =
    "Error in merging adjacent regions: scales must have fewer than 2^31 columns";
constexpr const char *kTooManyScales =
    "Error in merging adjacent regions: scales must have fewer than 2^31 elements";
constexpr const char *kTooManyLabels =
    "Error in merging adjacent regions: labels must have fewer than 2^31 elements";
constexpr const char *kTooFewSizes =
    "Error in merging adjacent regions: sizes must have at least numSuperpixel values";
constexpr const char *kBadSize =
    "Error in merging adjacent regions: sizes must truncate to integers from -2147483648 to "
    "2147483647";
constexpr const char *kBadRegion =
    "Error in merging adjacent regions: pairs must hold whole region numbers from 1 to "
    "numSuperpixel";
constexpr const char *kNaNSimilarity =
    "Error in merging adjacent regions: similarity must not be NaN";
constexpr const char *kOutOfMemory = "Error in merging adjacent regions: out of memory";
constexpr const char *kNoOutput =
    "Error in merging adjacent regions: cannot create the labels matrix";

// The inputs once checked.
struct Inputs {
  fusion_input fusion;
  double num_superpixel;  // as given, for the diagnostics
  int32_t scale_rows;
  int32_t scale_cols;
};

// Checks the inputs and fills `in`; returns the message of the first
// failure, or null. Reads only, allocates nothing. The order: at least two
// inputs (the shapes need them); the shapes of pairs and similarity, the
// one check that every call gets; then the checks of our own, each after
// every check that could fire on the same call: five inputs; each input a
// real, full double array, in input order; the row count of pairs within 32
// bits; a similarity value for every pair; numSuperpixel; the dimensions
// and the number of scale values, and of labels; sizes; region numbers;
// similarity values.
//
// A host may count rows and columns in 64 bits (Octave does): they are read
// so, and a dimension that a 32-bit count cannot hold is named as such, even
// when the array has no elements.
//
// Accepted: region numbers whole and in 1..R; sizes that truncate toward
// zero to 32-bit ints, any sign (set sizes are summed in 64 bits, so no
// union overflows); any similarity but NaN (1 - similarity is the weight
// the edges are sorted by); any scale value (the threshold arithmetic is
// defined for all; a NaN scale merges nothing in the threshold pass).
const char *check_inputs(int32_t nrhs, const mxArray *prhs[], Inputs &in) {
  if (nrhs < 2) return kTooFewInputs;
  const mxArray *pairs = prhs[0];
  const mxArray *similarity = prhs[1];
  const auto pair_rows = static_cast<int64_t>(mxGetM(pairs));
  if (static_cast<int64_t>(mxGetM(similarity)) != pair_rows ||
      static_cast<int64_t>(mxGetN(pairs)) != 2)
    return kInvalidInput;
  if (nrhs < 5) return kTooFewInputs;
  for (int k = 0; k < 5; ++k)
    if (!mexchecks::is_real_double(prhs[k])) return kNotRealDouble[k];
  if (!mexchecks::fits_int32(pair_rows)) return kTooManyPairs;
  const auto nadj = static_cast<int32_t>(pair_rows);
  if (nadj > 0 && static_cast<int64_t>(mxGetN(similarity)) < 1) return kNoSimilarity;

  if (mexchecks::element_count(prhs[2]) != 1) return kCountNotScalar;
  const double count = mxGetScalar(prhs[2]);
  if (!(count >= 0.0 && count <= 2147483647.0)) return kCountNotWhole;
  const auto region_count = static_cast<int32_t>(count);
  if (static_cast<double>(region_count) != count) return kCountNotWhole;

  const auto scale_rows = static_cast<int64_t>(mxGetM(prhs[3]));
  const auto scale_cols = static_cast<int64_t>(mxGetN(prhs[3]));
  if (!mexchecks::fits_int32(scale_rows)) return kTooManyScaleRows;
  if (!mexchecks::fits_int32(scale_cols)) return kTooManyScaleColumns;
  const int64_t scale_count = scale_rows * scale_cols;
  if (!mexchecks::fits_int32(scale_count)) return kTooManyScales;
  if (!mexchecks::fits_int32(scale_count * region_count)) return kTooManyLabels;

  if (mexchecks::element_count(prhs[4]) < region_count) return kTooFewSizes;
  const double *sizes = mxGetPr(prhs[4]);
  for (int32_t i = 0; i < region_count; ++i) {
    const double v = sizes[i];
    // Truncation toward zero lands in the 32-bit range exactly for these.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return kBadSize;
  }

  const double *p = mxGetPr(pairs);
  const auto upper = static_cast<double>(region_count);
  for (int64_t i = 0; i < 2 * static_cast<int64_t>(nadj); ++i) {
    const double v = p[i];
    if (!(v >= 1.0 && v <= upper)) return kBadRegion;
    if (static_cast<double>(static_cast<int32_t>(v)) != v) return kBadRegion;
  }
  const double *s = mxGetPr(similarity);
  for (int32_t i = 0; i < nadj; ++i)
    if (s[i] != s[i]) return kNaNSimilarity;

  in.fusion = fusion_input{p,         nadj, s, region_count, sizes, mxGetPr(prhs[3]),
                           static_cast<int32_t>(scale_count)};
  in.num_superpixel = count;
  in.scale_rows = static_cast<int32_t>(scale_rows);
  in.scale_cols = static_cast<int32_t>(scale_cols);
  return nullptr;
}

enum class Outcome { done, out_of_memory, no_output };

// Prints, creates the output and runs the core. Working memory lives in
// fuse_regions only, so every way out releases it; the caller reports a
// failure afterwards.
Outcome compute(const Inputs &in, mxArray *&result) {
#ifdef ZONEFUSE_DIAGNOSTICS
  mexPrintf("nadj: %d\n", static_cast<int>(in.fusion.nadj));
  mexPrintf("m: %d, n: %d\n", static_cast<int>(in.scale_rows),
            static_cast<int>(in.scale_cols));
  mexPrintf("numSuperpixel: %.1f, numSegmentation: %d\n", in.num_superpixel,
            static_cast<int>(in.fusion.scale_count));
#endif
  mxArray *labels =
      mxCreateDoubleMatrix(in.fusion.region_count, in.fusion.scale_count, mxREAL);
  if (labels == nullptr) return Outcome::no_output;
  try {
    fuse_regions(in.fusion, mxGetPr(labels));
  } catch (const std::bad_alloc &) {
    return Outcome::out_of_memory;
  }
  result = labels;
  return Outcome::done;
}

}  // namespace

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                            const mxArray *prhs[]) {
  (void)nlhs;
  Inputs in{};
  if (const char *problem = check_inputs(nrhs, prhs, in)) mexErrMsgTxt(problem);
  mxArray *labels = nullptr;
  const Outcome outcome = compute(in, labels);
  if (outcome == Outcome::out_of_memory) mexErrMsgTxt(kOutOfMemory);
  if (outcome == Outcome::no_output) mexErrMsgTxt(kNoOutput);
  plhs[0] = labels;
}
