// valspan(MTX): the minimum and the maximum of a real double matrix, read
// once in storage order.
//
//   [lo, hi] = valspan(MTX)
//
// lo is the first output and hi the second, each 1 x 1 and each one of the
// elements of MTX returned unchanged (see valspan_core.hpp for the rule,
// including NaN and the sign of a zero result). An MTX with no elements gives
// two 0 x 0 empty results, as min([]) does. Only the outputs the caller asked
// for are made: a call with one output (or none) gets the minimum alone.
#include <cstdint>

#include "mexapi.h"
#include "mexchecks.h"
#include "valspan_core.hpp"

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                            const mxArray *prhs[]) {
  if (nrhs != 1) mexErrMsgTxt("requires 1 argument.");
  const mxArray *mtx = prhs[0];
  if (!mexchecks::is_real_double(mtx))
    mexErrMsgTxt("MTX arg must be a real non-sparse matrix.");
  const int64_t count = mexchecks::element_count(mtx);
  if (!mexchecks::fits_int32(count))
    mexErrMsgTxt("MTX arg must have fewer than 2^31 elements.");

  const int32_t n = static_cast<int32_t>(count);
  valspan::Range range{0.0, 0.0};
  if (n > 0) range = valspan::scan(mxGetPr(mtx), n);

  // One element per result, or none for an empty input.
  const int32_t side = n > 0 ? 1 : 0;
  plhs[0] = mxCreateDoubleMatrix(side, side, mxREAL);
  if (plhs[0] == nullptr) mexErrMsgTxt("Error allocating result matrix");
  if (n > 0) mxGetPr(plhs[0])[0] = range.lo;
  if (nlhs < 2) return;  // the host may offer a single output slot
  plhs[1] = mxCreateDoubleMatrix(side, side, mxREAL);
  if (plhs[1] == nullptr) mexErrMsgTxt("Error allocating result matrix");
  if (n > 0) mxGetPr(plhs[1])[0] = range.hi;
}
