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
// Beyond that contract (zudir.m lists the messages):
//  - an empty MTX, or one without a finite element, is an error;
//  - NaN and infinite elements take no part in the fitting (extremes, mean)
//    and are reported on the warning line like any element outside the bins;
//  - all elements equal in bin-count mode: the first width, zero, becomes 1,
//    and the grid is placed and corrected from there as for any other;
//  - bin-count mode with the centre in the last bin's reach but not above the
//    data's maximum: the centre becomes the centre of the last bin;
//  - a NaN or infinite BIN_CENTER, a NaN or -Inf NBINS_OR_BINSIZE, a grid
//    whose arithmetic leaves the double range, are errors;
//  - +Inf bins, bin counts beyond 32 bits, and in bin-width mode a centre
//    more widths away from the data than a double counts, fail the bin
//    limit (the count printed is then 2147483647).
// These checks of our own all come after the documented ones (the classes
// and sizes of the inputs, the bin count of bin-count mode).
#include "mexapi.h"
#include "mexchecks.h"
#include "zudir_core.hpp"

#include <cstdint>

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs, const mxArray *prhs[]) {
  using mexchecks::Scalar;

  if (nrhs < 1) mexErrMsgTxt("requires at least 1 argument.");
  if (!mexchecks::is_real_double(prhs[0])) mexErrMsgTxt("MTX arg must be a real non-sparse matrix.");
  zudir::Request request;
  if (nrhs >= 3) {
    const Scalar test = mexchecks::scalar_test(prhs[2]);
    if (test == Scalar::bad_class) mexErrMsgTxt("BIN_CENTER arg must be a real scalar.");
    if (test == Scalar::bad_size) mexErrMsgTxt("BIN_CENTER must be a real scalar.");
    request.has_c = true;
    request.c = mxGetPr(prhs[2])[0];
  }
  if (nrhs >= 2) {
    const Scalar test = mexchecks::scalar_test(prhs[1]);
    if (test == Scalar::bad_class) mexErrMsgTxt("NBINS_OR_BINSIZE arg must be a real scalar.");
    if (test == Scalar::bad_size) mexErrMsgTxt("NBINS_OR_BINSIZE must be a real scalar.");
    request.v = mxGetPr(prhs[1])[0];
  }

  const double *x = mxGetPr(prhs[0]);
  const int64_t count = mexchecks::element_count(prhs[0]);
  const zudir::Grid grid = zudir::fit(x, count, request);
  // Each error ends the call; the returns only keep hosts whose mexErrMsgTxt
  // is not declared noreturn from seeing a fall-through.
  switch (grid.status) {
    case zudir::Status::ok:
      break;
    case zudir::Status::no_bins:
      mexErrMsgTxt("NBINS must be greater than zero.");
      return;
    case zudir::Status::too_many_bins:
      mexPrintf("nbins: %d,  MAXBINS: %d\n", grid.shown, zudir::kMaxBins);
      mexErrMsgTxt("Number of histo bins has exceeded maximum");
      return;
    case zudir::Status::empty:
      mexErrMsgTxt("MTX arg must not be empty.");
      return;
    case zudir::Status::too_many_elements:
      mexErrMsgTxt("MTX arg must have fewer than 2^31 elements.");
      return;
    case zudir::Status::no_finite:
      mexErrMsgTxt("MTX arg has no finite element.");
      return;
    case zudir::Status::centre_not_finite:
      mexErrMsgTxt("BIN_CENTER must be finite.");
      return;
    case zudir::Status::bins_nan:
      mexErrMsgTxt("NBINS_OR_BINSIZE must not be NaN.");
      return;
    case zudir::Status::width_infinite:
      mexErrMsgTxt("BINSIZE must be finite.");
      return;
    case zudir::Status::out_of_range:
      mexErrMsgTxt("Cannot fit the bin grid: values out of range.");
      return;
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

  const double lower = f - 0.5 * w;
  const double upper = f + (nbins - 0.5) * w;
  zudir::count(grid, x, static_cast<int32_t>(count), counts, [=](double v) {
    mexPrintf("ZUDIR warning: value %f outside of range [%f,%f]\n", v, lower, upper);
  });
}
