// A small plug-in that exercises the host. Input 1 selects what it does.
#include "mexapi.h"
#include "mexchecks.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

void fill(mxArray *a, double value) {
  const int64_t count = mexchecks::element_count(a);
  double *p = mxGetPr(a);
  for (int64_t i = 0; i < count; ++i) p[i] = value + static_cast<double>(i);
}

// Reports through the console when it is destroyed.
struct Witness {
  ~Witness() { mexPrintf("unwound\n"); }
};

[[gnu::noinline]] void throw_inside(const std::string &what) { throw std::runtime_error(what); }

}  // namespace

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                            const mxArray *prhs[]) {
  if (nrhs < 1) mexErrMsgTxt("probe needs a mode.");
  const int mode = static_cast<int>(mxGetScalar(prhs[0]));
  switch (mode) {
    case 0: {  // one 2 x 3 output per requested slot, and two console lines
      const int32_t count = nlhs < 1 ? 1 : nlhs;
      for (int32_t k = 0; k < count; ++k) {
        plhs[k] = mxCreateDoubleMatrix(2, 3, mxREAL);
        fill(plhs[k], 10.0 * k);
      }
      mexPrintf("made %d output%s\n", count, count == 1 ? "" : "s");
      mexPrintf("value %.1f and %f", 2.5, 0.125);
      mexPrintf(" continued\n");
      return;
    }
    case 1: {  // arrays made, a line printed, then an error
      plhs[0] = mxCreateDoubleMatrix(4, 4, mxREAL);
      mxArray *stray = mxCreateDoubleScalar(7.0);
      (void)stray;
      mexPrintf("about to fail\n");
      mexErrMsgTxt("probe failed on purpose");
    }
    case 2: {  // strays left behind, one output returned
      for (int i = 0; i < 3; ++i) (void)mxCreateDoubleMatrix(10, 10, mxREAL);
      plhs[0] = mxCreateDoubleScalar(42.0);
      return;
    }
    case 3: {  // what a new matrix and an input look like
      const mxArray *in = prhs[1];
      mxArray *fresh = mxCreateDoubleMatrix(3, 2, mxREAL);
      double zero_sum = 0.0;
      for (int i = 0; i < 6; ++i) zero_sum += mxGetPr(fresh)[i] == 0.0 ? 0.0 : 1.0;
      plhs[0] = mxCreateDoubleMatrix(1, 5, mxREAL);
      double *out = mxGetPr(plhs[0]);
      out[0] = mxGetPr(in) == nullptr ? 1.0 : 0.0;
      out[1] = mxGetM(in);
      out[2] = mxGetN(in);
      out[3] = mxGetNumberOfDimensions(in);
      out[4] = zero_sum;
      return;
    }
    case 4:  // writes a second slot whatever was asked
      plhs[0] = mxCreateDoubleScalar(1.0);
      plhs[1] = mxCreateDoubleScalar(2.0);
      return;
    case 5:
      throw std::runtime_error("escaped");
    case 6: {  // creation that may fail
      plhs[0] = mxCreateDoubleMatrix(2, 2, mxREAL);
      if (plhs[0] == nullptr) mexErrMsgTxt("Cannot allocate result matrix");
      mxArray *second = mxCreateDoubleScalar(3.0);
      if (second == nullptr) mexErrMsgTxt("second failed");
      plhs[1 < nlhs ? 1 : 0] = second;
      return;
    }
    case 7: {  // the class and scalar tests on input 2
      const mxArray *in = prhs[1];
      plhs[0] = mxCreateDoubleMatrix(1, 7, mxREAL);
      double *out = mxGetPr(plhs[0]);
      out[0] = mxIsNumeric(in);
      out[1] = mxIsDouble(in);
      out[2] = mxIsSparse(in);
      out[3] = mxIsComplex(in);
      out[4] = mexchecks::is_real_double(in);
      out[5] = static_cast<double>(mexchecks::scalar_test(in));
      out[6] = mxGetScalar(in);
      return;
    }
    case 8:  // nothing returned although outputs were asked for
      return;
    case 9: {  // whether a matrix of the dimensions in inputs 2 and 3 is refused
      const auto m = static_cast<int32_t>(mxGetScalar(prhs[1]));
      const auto n = static_cast<int32_t>(mxGetScalar(prhs[2]));
      const mxArray *made = mxCreateDoubleMatrix(m, n, mxREAL);
      plhs[0] = mxCreateDoubleScalar(made == nullptr ? 1.0 : 0.0);
      return;
    }
    case 10: {  // input 2's elements summed in order, in double and in single
      const mxArray *in = prhs[1];
      const int64_t count = mexchecks::element_count(in);
      const double *x = mxGetPr(in);
      double sum = 0.0;
      float sum_single = 0.0f;
      for (int64_t i = 0; i < count; ++i) {
        sum += x[i];
        sum_single += static_cast<float>(x[i]);
      }
      plhs[0] = mxCreateDoubleMatrix(1, 2, mxREAL);
      mxGetPr(plhs[0])[0] = sum;
      mxGetPr(plhs[0])[1] = static_cast<double>(sum_single);
      return;
    }
    case 11: {  // an error raised while a local object needs destroying
      Witness witness;
      mexErrMsgTxt("error with a live local");
    }
    case 12: {  // an exception thrown and caught inside the plug-in
      std::string caught;
      try {
        Witness witness;
        throw_inside("inside");
      } catch (const std::exception &e) {
        caught = e.what();
      }
      plhs[0] = mxCreateDoubleScalar(caught == "inside" ? 1.0 : 0.0);
      return;
    }
    case 13: {  // the stack pointer at the call of this function, modulo 64 bytes
#if defined(__i386__)
      // The first argument's slot; the frame address would be the one this
      // function realigns its frame to.
      const auto at_call = reinterpret_cast<uintptr_t>(&nlhs);
#else
      const auto at_call = reinterpret_cast<uintptr_t>(__builtin_dwarf_cfa());
#endif
      plhs[0] = mxCreateDoubleScalar(static_cast<double>(at_call % 64));
      return;
    }
    default:
      mexErrMsgTxt("unknown mode.");
  }
}
