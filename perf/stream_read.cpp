// s = stream_read(X): the sum of the elements of a real double matrix, read
// once with the widest vectors the processor runs (four accumulators, nothing
// else per element). Not a toolbox function: the performance report calls it
// from Octave as the speed of simply streaming an array in, the bound a
// one-pass function such as valspan can approach.
#include <cstdint>

#include "mexapi.h"
#include "stream_sum.hpp"

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs != 1 || !mxIsDouble(prhs[0]) || mxIsComplex(prhs[0]) || mxIsSparse(prhs[0]))
    mexErrMsgTxt("stream_read: one real full double matrix expected");
  const int64_t n =
      static_cast<int64_t>(mxGetM(prhs[0])) * static_cast<int64_t>(mxGetN(prhs[0]));
  plhs[0] = mxCreateDoubleScalar(stream_sum::sum(mxGetPr(prhs[0]), n));
}
