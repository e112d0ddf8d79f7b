// labels = zonefuse(pairs, similarity, numSuperpixel, scales, sizes)
//
// Merges a region adjacency graph into coarser segmentations, one per scale
// value: threshold merging along the edges by ascending dissimilarity
// (1 - similarity), then a sweep that joins every set smaller than
// min_region_size to a neighbour. Column k of `labels` holds, for every
// region, the zero-based index of the root of its set at scale value k.
//
// Every input is checked before anything is allocated, printed or created;
// the first failure is reported, and nothing is left behind. A failed
// allocation is reported the same way, after all working memory is freed.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "mexapi.h"
#include "mexchecks.h"
#include "segment_graph.h"

namespace {

constexpr int32_t min_region_size = 300;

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
    "Error in merging adjacent regions: pairs must have at most 2147483647 rows";
constexpr const char *kNoSimilarity =
    "Error in merging adjacent regions: similarity must have at least one column";
constexpr const char *kCountNotScalar =
    "Error in merging adjacent regions: numSuperpixel must be a scalar";
constexpr const char *kCountNotWhole =
    "Error in merging adjacent regions: numSuperpixel must be a whole number from 0 to "
    "2147483647";
constexpr const char *kTooManyScales =
    "Error in merging adjacent regions: scales must have at most 2147483647 values";
constexpr const char *kTooManyLabels =
    "Error in merging adjacent regions: labels would have more than 2147483647 elements";
constexpr const char *kTooFewSizes =
    "Error in merging adjacent regions: sizes must have at least numSuperpixel values";
constexpr const char *kBadSize =
    "Error in merging adjacent regions: sizes must be finite and not negative";
constexpr const char *kSizesTooLarge =
    "Error in merging adjacent regions: sizes must add up to at most 2147483647";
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
  const double *pairs;       // nadj x 2, one-based region numbers
  int32_t nadj;              // pairs (edges)
  const double *similarity;  // at least nadj values
  double num_superpixel;     // as given, for the diagnostics
  int32_t region_count;      // R
  const double *scales;
  int32_t scale_rows;
  int32_t scale_cols;
  int32_t scale_count;  // numSegmentation
  const double *sizes;  // at least R values
};

// Checks the inputs and fills `in`; returns the message of the first
// failure, or null. Reads only, allocates nothing. The order: at least two
// inputs (the shapes need them); the shapes of pairs and similarity; five
// inputs; each input a real, full double array, in input order; counts
// within 32 bits; a similarity value for every pair; numSuperpixel; the
// number of scale values and of labels; sizes; region numbers; similarity
// values.
//
// Accepted: region numbers whole and in 1..R; sizes finite and not negative,
// truncated to integers, with a total of at most INT32_MAX (so no set size
// can overflow while sets merge); any similarity but NaN (1 - similarity is
// the weight the edges are sorted by); any scale value (the threshold
// arithmetic is defined for all; a NaN scale merges nothing in the
// threshold pass).
const char *check_inputs(int32_t nrhs, const mxArray *prhs[], Inputs &in) {
  if (nrhs < 2) return kTooFewInputs;
  const mxArray *pairs = prhs[0];
  const mxArray *similarity = prhs[1];
  // Row and column counts are read in 64 bits (a host may count in size_t)
  // and narrowed only once they are known to fit.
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
  if (!mexchecks::fits_int32(scale_rows) || !mexchecks::fits_int32(scale_cols))
    return kTooManyScales;
  const int64_t scale_count = scale_rows * scale_cols;
  if (!mexchecks::fits_int32(scale_count)) return kTooManyScales;
  if (!mexchecks::fits_int32(scale_count * region_count)) return kTooManyLabels;

  if (mexchecks::element_count(prhs[4]) < region_count) return kTooFewSizes;
  const double *sizes = mxGetPr(prhs[4]);
  int64_t total = 0;
  bool too_large = false;
  for (int32_t i = 0; i < region_count; ++i) {
    const double v = sizes[i];
    if (!(v >= 0.0 && v <= std::numeric_limits<double>::max())) return kBadSize;
    if (v >= 2147483648.0) {
      too_large = true;
    } else {
      total += static_cast<int64_t>(v);
    }
  }
  if (too_large || total > INT32_MAX) return kSizesTooLarge;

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

  in.pairs = p;
  in.nadj = nadj;
  in.similarity = s;
  in.num_superpixel = count;
  in.region_count = region_count;
  in.scales = mxGetPr(prhs[3]);
  in.scale_rows = static_cast<int32_t>(scale_rows);
  in.scale_cols = static_cast<int32_t>(scale_cols);
  in.scale_count = static_cast<int32_t>(scale_count);
  in.sizes = sizes;
  return nullptr;
}

enum class Outcome { done, out_of_memory, no_output };

// Everything that allocates. Working memory lives in this frame only, so
// every way out releases it; the caller reports a failure afterwards.
Outcome compute(const Inputs &in, mxArray *&result) {
  try {
    const int32_t region_count = in.region_count;
    const int32_t nadj = in.nadj;
    std::unique_ptr<int32_t[]> sizes(new int32_t[static_cast<size_t>(region_count)]);
    for (int32_t i = 0; i < region_count; ++i)
      sizes[i] = static_cast<int32_t>(in.sizes[i]);

#ifdef ZONEFUSE_DIAGNOSTICS
    mexPrintf("nadj: %d\n", static_cast<int>(nadj));
    mexPrintf("m: %d, n: %d\n", static_cast<int>(in.scale_rows),
              static_cast<int>(in.scale_cols));
    mexPrintf("numSuperpixel: %.1f, numSegmentation: %d\n", in.num_superpixel,
              static_cast<int>(in.scale_count));
#endif

    mxArray *labels = mxCreateDoubleMatrix(region_count, in.scale_count, mxREAL);
    if (labels == nullptr) return Outcome::no_output;

    std::unique_ptr<edge[]> edges(new edge[static_cast<size_t>(nadj)]);
    for (int32_t i = 0; i < nadj; ++i) {
      edges[i].weight = static_cast<float>(1.0 - in.similarity[i]);
      edges[i].region_a = static_cast<int32_t>(in.pairs[i] - 1.0);
      edges[i].region_b =
          static_cast<int32_t>(in.pairs[static_cast<size_t>(nadj) + i] - 1.0);
    }

    if (in.scale_count > 0) {
      // Sorted once: a stable sort of a sorted array changes nothing, so
      // every scale value sees this same order.
      sort_edges(edges.get(), nadj);
      const int32_t kept = drop_idle_edges(edges.get(), nadj);
      region_merger merger(region_count, sizes.get(), edges.get(), kept);
      // Ascending scale values, so that each pass can take up the forest
      // the one before saved; equal values give equal columns.
      const int32_t scale_count = in.scale_count;
      std::unique_ptr<float[]> scales(new float[static_cast<size_t>(scale_count)]);
      std::unique_ptr<int32_t[]> order(new int32_t[static_cast<size_t>(scale_count)]);
      for (int32_t k = 0; k < scale_count; ++k) {
        scales[k] = static_cast<float>(in.scales[k]);
        order[k] = k;
      }
      std::sort(order.get(), order.get() + scale_count, [&scales](int32_t x, int32_t y) {
        const float sx = scales[x], sy = scales[y];
        if (sx < sy) return true;
        if (sy < sx) return false;
        if (std::isnan(sx) != std::isnan(sy)) return std::isnan(sy);  // NaN last
        return x < y;
      });
      double *const out = mxGetPr(labels);
      const double *previous = nullptr;
      float previous_scale = 0.0f;
      for (int32_t j = 0; j < scale_count; ++j) {
        const int32_t k = order[j];
        double *column = out + static_cast<size_t>(k) * static_cast<size_t>(region_count);
        if (previous != nullptr && scales[k] == previous_scale) {
          std::memcpy(column, previous,
                      static_cast<size_t>(region_count) * sizeof(double));
          continue;
        }
        merger.merge(scales[k], true);
        merger.join_small_sets(min_region_size);
        merger.write_labels(column);
        previous = column;
        previous_scale = scales[k];
      }
    }
    result = labels;
    return Outcome::done;
  } catch (const std::bad_alloc &) {
    return Outcome::out_of_memory;
  }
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
