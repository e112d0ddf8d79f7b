// lutwarp(IMAGE, LUT, ORIGIN, INCREMENT [, WARNINGS])
//
// Maps every element of IMAGE through the lookup table LUT, whose entry i is
// the value at ORIGIN + i * INCREMENT, interpolating linearly between entries
// and extrapolating linearly beyond both ends. The result has the rows and
// columns of IMAGE. Extrapolation prints one warning line per side and call,
// unless WARNINGS (truncated toward zero) is 0.
#include "lut_map.hpp"
#include "mexapi.h"
#include "mexchecks.h"

#include <cstdint>

namespace {

// Maps `count` image elements into `result`. Needs one table entry when the
// increment is not above zero and two otherwise (the gateway makes sure).
void apply_lut(const double *image, double *result, int32_t count, const double *lut,
               int32_t n, double origin, double increment, int32_t warnings) {
  if (!(increment > 0.0)) {  // zero, negative or NaN: nothing to divide by
    for (int32_t k = 0; k < count; ++k) result[k] = lut[0];
    return;
  }
  int32_t left_flag = warnings;
  int32_t right_flag = warnings;
  const lut_map::Firsts first =
      lut_map::map(image, result, count, lut_map::Table{lut, n, origin, increment}, warnings != 0);
  // At most one warning per side, in the order the elements meet them.
  const bool left = left_flag != 0 && first.left < count;
  const bool right = right_flag != 0 && first.right < count;
  if (left && (!right || first.left < first.right)) {
    mexPrintf("Warning: Extrapolating to left of lookup table...\n");
    left_flag = 0;
  }
  if (right) {
    mexPrintf("Warning: Extrapolating to right of lookup table...\n");
    right_flag = 0;
  }
  if (left && left_flag != 0) {
    mexPrintf("Warning: Extrapolating to left of lookup table...\n");
    left_flag = 0;
  }
}

}  // namespace

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs < 4) mexErrMsgTxt("requres  at least 4 args.");

  if (!mexchecks::is_real_double(prhs[0]))
    mexErrMsgTxt("IMAGE arg must be a real non-sparse matrix.");
  const int64_t image_count = mexchecks::element_count(prhs[0]);
  if (!mexchecks::fits_int32(image_count))
    mexErrMsgTxt("IMAGE arg must have fewer than 2^31 elements.");
  const double *image = mxGetPr(prhs[0]);
  const auto rows = mxGetM(prhs[0]);
  const auto columns = mxGetN(prhs[0]);
  const auto count = static_cast<int32_t>(image_count);

  if (!mexchecks::is_real_double(prhs[1]))
    mexErrMsgTxt("LUT arg must be a real non-sparse matrix.");
  const double *lut = mxGetPr(prhs[1]);
  if (mxGetM(prhs[1]) != 1 && mxGetN(prhs[1]) != 1)
    mexErrMsgTxt("Lookup table must be a row or column vector.");
  // One row or one column: the length fits 32 bits.
  const auto n = static_cast<int32_t>(mexchecks::element_count(prhs[1]));

  if (mexchecks::scalar_test(prhs[2]) != mexchecks::Scalar::ok)
    mexErrMsgTxt("ORIGIN arg must be a real scalar.");
  const double origin = mxGetPr(prhs[2])[0];

  if (mexchecks::scalar_test(prhs[3]) != mexchecks::Scalar::ok)
    mexErrMsgTxt("INCREMENT arg must be a real scalar.");
  const double increment = mxGetPr(prhs[3])[0];

  int32_t warnings = 1;
  if (nrhs >= 5) {
    const mexchecks::Scalar test = mexchecks::scalar_test(prhs[4]);
    if (test == mexchecks::Scalar::bad_class) mexErrMsgTxt("WARINGS arg must be a real scalar.");
    if (test == mexchecks::Scalar::bad_size) mexErrMsgTxt("WARNINGS arg must be a real scalar.");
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

  // The mapping reads entry 0 alone when the increment is not above zero,
  // and entries i and i + 1 otherwise.
  if (count > 0) {
    if (n < 1) mexErrMsgTxt("LUT arg must have at least one entry.");
    if (n < 2 && increment > 0.0)
      mexErrMsgTxt("LUT arg must have at least two entries when INCREMENT is positive.");
  }

  plhs[0] = mxCreateDoubleMatrix(rows, columns, mxREAL);
  if (plhs[0] == nullptr) mexErrMsgTxt("Cannot allocate result matrix");

  apply_lut(image, mxGetPr(plhs[0]), count, lut, n, origin, increment, warnings);
}
