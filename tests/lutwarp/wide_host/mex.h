// A stand-in for the mex.h of a host whose sizes are 64 bits wide (Octave's,
// or MATLAB's without -compatibleArrayDims): just what the lutwarp gateway
// uses, with 64-bit row and column counts (on 32-bit builds too). lutwarp_wide_host_test.cpp
// compiles the gateway against it and provides the functions.
#ifndef TESTS_LUTWARP_WIDE_HOST_MEX_H
#define TESTS_LUTWARP_WIDE_HOST_MEX_H

#include <cstdint>

typedef struct mxArray_tag mxArray;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {
double *mxGetPr(const mxArray *a);
uint64_t mxGetM(const mxArray *a);
uint64_t mxGetN(const mxArray *a);
bool mxIsNumeric(const mxArray *a);
bool mxIsDouble(const mxArray *a);
bool mxIsSparse(const mxArray *a);
bool mxIsComplex(const mxArray *a);
mxArray *mxCreateDoubleMatrix(uint64_t m, uint64_t n, mxComplexity flag);
[[noreturn]] void mexErrMsgTxt(const char *text);
int mexPrintf(const char *format, ...);
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
}

#endif  // TESTS_LUTWARP_WIDE_HOST_MEX_H
