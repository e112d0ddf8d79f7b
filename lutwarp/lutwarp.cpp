// lutwarp(IMAGE, LUT, ORIGIN, INCREMENT [, WARNINGS])
//
// Maps every element of IMAGE through the lookup table LUT, whose entry i is
// the value at ORIGIN + i * INCREMENT, interpolating linearly between entries
// and extrapolating linearly beyond both ends (lutwarp_core.hpp). The result
// has the rows of IMAGE and, as columns, the product of its other dimensions.
// Extrapolation prints one warning line per side and call, unless WARNINGS
// (truncated toward zero) is 0.
//
// The checks of the interface come first, in its order; the checks of our
// own (counts that 32 bits cannot hold, tables too short for the mapping)
// follow all of them.
#include <cstdint>

#include "lutwarp_core.hpp"
#include "mexapi.h"
#include "mexchecks.h"

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                            const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs < 4) mexErrMsgTxt("requres  at least 4 args.");

  if (!mexchecks::is_real_double(prhs[0]))
    mexErrMsgTxt("IMAGE arg must be a real non-sparse matrix.");
  const double *image = mxGetPr(prhs[0]);
  const auto rows = mxGetM(prhs[0]);
  const auto columns = mxGetN(prhs[0]);
  const int64_t image_count = mexchecks::element_count(prhs[0]);

  if (!mexchecks::is_real_double(prhs[1]))
    mexErrMsgTxt("LUT arg must be a real non-sparse matrix.");
  const double *lut = mxGetPr(prhs[1]);
  if (mxGetM(prhs[1]) != 1 && mxGetN(prhs[1]) != 1)
    mexErrMsgTxt("Lookup table must be a row or column vector.");
  const int64_t lut_count = mexchecks::element_count(prhs[1]);

  if (mexchecks::scalar_test(prhs[2]) != mexchecks::Scalar::ok)
    mexErrMsgTxt("ORIGIN arg must be a real scalar.");
  const double origin = mxGetPr(prhs[2])[0];

  if (mexchecks::scalar_test(prhs[3]) != mexchecks::Scalar::ok)
    mexErrMsgTxt("INCREMENT arg must be a real scalar.");
  const double increment = mxGetPr(prhs[3])[0];

  int32_t warnings = 1;
  if (nrhs >= 5) {
    const mexchecks::Scalar test = mexchecks::scalar_test(prhs[4]);
    if (test == mexchecks::Scalar::bad_class)
      mexErrMsgTxt("WARINGS arg must be a real scalar.");
    if (test == mexchecks::Scalar::bad_size)
      mexErrMsgTxt("WARNINGS arg must be a real scalar.");
    // Truncation toward zero, saturating beyond 32 bits; NaN keeps the
    // warnings on.
    const double w = mxGetPr(prhs[4])[0];
    if (w >= 2147483647.0)
      warnings = INT32_MAX;
    else if (w <= -2147483648.0)
      warnings = INT32_MIN;
    else if (w == w)
      warnings = static_cast<int32_t>(w);
  }

  // Our own checks. Both counts must fit the mapping's 32-bit counts (a host
  // with 64-bit sizes can pass more).
  if (!mexchecks::fits_int32(image_count))
    mexErrMsgTxt("IMAGE arg must have fewer than 2^31 elements.");
  if (!mexchecks::fits_int32(lut_count))
    mexErrMsgTxt("LUT arg must have fewer than 2^31 elements.");
  const auto count = static_cast<int32_t>(image_count);
  const auto n = static_cast<int32_t>(lut_count);
  // The mapping reads entry 0 alone when the increment is not above zero,
  // and entries i and i + 1 otherwise.
  if (count > 0) {
    if (n < 1) mexErrMsgTxt("LUT arg must have at least one entry.");
    if (n < 2 && increment > 0.0)
      mexErrMsgTxt("LUT arg must have at least two entries when INCREMENT is positive.");
  }

  plhs[0] = mxCreateDoubleMatrix(rows, columns, mxREAL);
  if (plhs[0] == nullptr) mexErrMsgTxt("Cannot allocate result matrix");

  const lutwarp::Warnings lines = lutwarp::apply_lut(image, mxGetPr(plhs[0]), count, lut,
                                                     n, origin, increment, warnings);
  for (int32_t i = 0; i < lines.count; ++i)
    mexPrintf(lines.side[i] == lutwarp::Side::left
                  ? "Warning: Extrapolating to left of lookup table...\n"
                  : "Warning: Extrapolating to right of lookup table...\n");
}
