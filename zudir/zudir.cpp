// zudir: counts the elements of a matrix into equally spaced bins fitted to
// the data.
//
//   COUNTS = zudir(MTX)
//   COUNTS = zudir(MTX, NBINS_OR_BINSIZE)
//   [COUNTS, CENTRES] = zudir(MTX, NBINS_OR_BINSIZE, BIN_CENTER)
//
// NBINS_OR_BINSIZE zero or positive is the number of bins (rounded, halves
// up; 101 when absent), negative is minus the bin width. The grid passes
// through BIN_CENTER (by default the mean of MTX) and is fitted so that the
// least and the greatest element fall inside the first and the last bin.
// COUNTS and CENTRES are 1 x nbins rows. Each element outside every bin is
// reported on a "ZUDIR warning" console line and not counted.
//
// Beyond that contract:
//  - an empty MTX, or one without a finite element, is an error;
//  - NaN and infinite elements take no part in the fitting (extremes, mean)
//    and are reported on the warning line like any element outside the bins;
//  - all elements equal in bin-count mode: the first width, zero, becomes 1,
//    and the grid is placed and corrected from there as for any other;
//  - bin-count mode with the centre in the last bin's reach but not above the
//    data's maximum: the centre becomes the centre of the last bin;
//  - a NaN or infinite BIN_CENTER, a NaN or -Inf NBINS_OR_BINSIZE, or values
//    whose grid arithmetic overflows, are errors;
//  - +Inf bins, or bin counts beyond 32 bits, fail the bin limit (the count
//    printed is then 2147483647).
#include "mexapi.h"
#include "mexchecks.h"
#include "simd_level.h"
#include "zudir_core.hpp"

#include <cmath>
#include <cstdint>

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs, const mxArray *prhs[]) {
  using mexchecks::Scalar;

  if (nrhs < 1) mexErrMsgTxt("requires at least 1 argument.");
  if (!mexchecks::is_real_double(prhs[0])) mexErrMsgTxt("MTX arg must be a real non-sparse matrix.");
  const int64_t count = mexchecks::element_count(prhs[0]);
  if (count == 0) mexErrMsgTxt("MTX arg must not be empty.");
  if (!mexchecks::fits_int32(count)) mexErrMsgTxt("MTX arg has too many elements.");
  const int32_t n = static_cast<int32_t>(count);
  const double *x = mxGetPr(prhs[0]);
  // Below kWideFrom elements the SSE2 baseline is used without asking the
  // CPU: on virtual machines each cpuid instruction of the detection can cost
  // microseconds, more than the wider kernels save on a small matrix.
  const simd::Level level = n >= zudir::kWideFrom ? simd::detect() : simd::Level::sse2;

  // Extremes, and the sum when the mean is the centre.
  const bool has_center = nrhs >= 3;
  const zudir::Scan scan = zudir::scan(level, x, n, !has_center);
  if (scan.finite == 0) mexErrMsgTxt("MTX arg has no finite element.");

  double c;
  if (has_center) {
    const Scalar test = mexchecks::scalar_test(prhs[2]);
    if (test == Scalar::bad_class) mexErrMsgTxt("BIN_CENTER arg must be a real scalar.");
    if (test == Scalar::bad_size) mexErrMsgTxt("BIN_CENTER must be a real scalar.");
    c = mxGetPr(prhs[2])[0];
    if (!std::isfinite(c)) mexErrMsgTxt("BIN_CENTER must be finite.");
  } else {
    c = scan.sum / scan.finite;
  }

  double v = zudir::kDefaultBins;
  if (nrhs >= 2) {
    const Scalar test = mexchecks::scalar_test(prhs[1]);
    if (test == Scalar::bad_class) mexErrMsgTxt("NBINS_OR_BINSIZE arg must be a real scalar.");
    if (test == Scalar::bad_size) mexErrMsgTxt("NBINS_OR_BINSIZE must be a real scalar.");
    v = mxGetPr(prhs[1])[0];
    if (std::isnan(v)) mexErrMsgTxt("NBINS_OR_BINSIZE must not be NaN.");
    if (v == -HUGE_VAL) mexErrMsgTxt("BINSIZE must be finite.");
  }

  const zudir::Grid grid =
      v < 0 ? zudir::fit_width(scan.lo, scan.hi, c, v) : zudir::fit_count(scan.lo, scan.hi, c, v);
  // Each error ends the call; the returns only keep hosts whose mexErrMsgTxt
  // is not declared noreturn from seeing a fall-through.
  switch (grid.fit) {
    case zudir::Fit::no_bins:
      mexErrMsgTxt("NBINS must be greater than zero.");
      return;
    case zudir::Fit::too_many:
      mexPrintf("nbins: %d,  MAXBINS: %d\n", grid.shown, zudir::kMaxBins);
      mexErrMsgTxt("Number of histo bins has exceeded maximum");
      return;
    case zudir::Fit::out_of_range:
      mexErrMsgTxt("Cannot fit the bin grid: values out of range.");
      return;
    case zudir::Fit::ok:
      break;
  }
  const int32_t nbins = grid.nbins;
  const double w = grid.w;
  const double f = grid.f;

  plhs[0] = mxCreateDoubleMatrix(1, nbins, mxREAL);
  if (plhs[0] == nullptr) mexErrMsgTxt("Error allocating result matrix");
  double *counts = mxGetPr(plhs[0]);

  if (nlhs >= 2) {
    plhs[1] = mxCreateDoubleMatrix(1, nbins, mxREAL);
    if (plhs[1] == nullptr) mexErrMsgTxt("Error allocating result matrix");
    double *centres = mxGetPr(plhs[1]);
    centres[0] = f;
    for (int32_t j = 1; j < nbins; ++j) centres[j] = centres[j - 1] + w;
  }

  // The counts start as the host's zero fill, read as zero counter pairs.
  zudir::counter_t *pairs = reinterpret_cast<zudir::counter_t *>(counts);
  int32_t i = 0;
  while ((i = zudir::count(level, x, i, n, f, w, nbins, pairs)) < n) {
    mexPrintf("ZUDIR warning: value %f outside of range [%f,%f]\n", x[i], f - 0.5 * w,
              f + (nbins - 0.5) * w);
    ++i;
  }
  zudir::finish_counts(counts, nbins);
}
