// [CXNEW, SSD] = centroidpass(X, CX): one k-means iteration over the columns
// of X. Each point goes to its nearest centre of CX by squared Euclidean
// distance (the lowest index among equals; a point whose every distance is NaN
// or not below 1.7976931348623157e308 goes to centre 0 and counts as that
// largest finite double); each new centre is the mean of its points, or the
// zero vector when it got none; SSD is the total of the points' best
// distances, measured against CX.
#include "centroidpass_core.hpp"
#include "mexapi.h"
#include "mexchecks.h"
#include "simd/isa.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the scratch and the zero-filled count buffer (k >= 1 doubles). On failure
// nothing is left allocated and false is returned, so the caller can report
// the error without owning heap memory.
bool take_working_memory(int32_t k, double **scratch, double **counts) {
  *scratch = static_cast<double *>(std::malloc(centroidpass::scratch_doubles() * sizeof(double)));
  *counts = nullptr;
  if (*scratch == nullptr) return false;
  *counts = static_cast<double *>(std::calloc(static_cast<std::size_t>(k), sizeof(double)));
  if (*counts != nullptr) return true;
  std::free(*scratch);
  *scratch = nullptr;
  return false;
}

}  // namespace

extern "C" void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                            const mxArray *prhs[]) {
  if (nrhs != 2) mexErrMsgTxt("two input arguments expected.");
  if (nlhs != 2) mexErrMsgTxt("two output arguments expected.");

  const mxArray *x_in = prhs[0];
  if (!mxIsDouble(x_in) || mxIsComplex(x_in) || mxGetNumberOfDimensions(x_in) != 2)
    mexErrMsgTxt("input 1 (X) must be a real double matrix");
  const int64_t d = static_cast<int64_t>(mxGetM(x_in));
  const int64_t n = static_cast<int64_t>(mxGetN(x_in));

  const mxArray *cx_in = prhs[1];
  if (!mxIsDouble(cx_in) || mxIsComplex(cx_in) || mxGetNumberOfDimensions(cx_in) != 2 ||
      static_cast<int64_t>(mxGetM(cx_in)) != d)
    mexErrMsgTxt("input 2 (CX) must be a real double matrix compatible with input 1 (X)");
  const int64_t k = static_cast<int64_t>(mxGetN(cx_in));

  // Inputs the computation cannot take, checked after every check above:
  // sparse data is not column-major full data, counts and offsets are
  // 32-bit (a dimension past them is named as such, even in an empty
  // array), and points need a centre.
  if (mxIsSparse(x_in)) mexErrMsgTxt("input 1 (X) must be a full matrix, not sparse");
  if (mxIsSparse(cx_in)) mexErrMsgTxt("input 2 (CX) must be a full matrix, not sparse");
  if (!mexchecks::fits_int32(d)) mexErrMsgTxt("input 1 (X) must have fewer than 2^31 rows");
  if (!mexchecks::fits_int32(n)) mexErrMsgTxt("input 1 (X) must have fewer than 2^31 columns");
  if (!mexchecks::fits_int32(mexchecks::element_count(x_in)))
    mexErrMsgTxt("input 1 (X) must have fewer than 2^31 elements");
  // CXNEW has the shape of CX, so this also bounds CXNEW. (CX has X's rows.)
  if (!mexchecks::fits_int32(k)) mexErrMsgTxt("input 2 (CX) must have fewer than 2^31 columns");
  if (!mexchecks::fits_int32(mexchecks::element_count(cx_in)))
    mexErrMsgTxt("input 2 (CX) must have fewer than 2^31 elements");
  if (k == 0 && n > 0)
    mexErrMsgTxt("input 2 (CX) must have at least one column when input 1 (X) has columns");

  const centroidpass::Problem problem{mxGetPr(x_in), mxGetPr(cx_in), static_cast<int32_t>(d),
                                      static_cast<int32_t>(n), static_cast<int32_t>(k)};

  mxArray *cxnew_out = mxCreateDoubleMatrix(problem.d, problem.k, mxREAL);
  if (cxnew_out == nullptr) mexErrMsgTxt("Error allocating result matrix");
  plhs[0] = cxnew_out;
  double *cxnew = mxGetPr(cxnew_out);
  mxArray *ssd_out = mxCreateDoubleScalar(0.0);
  if (ssd_out == nullptr) mexErrMsgTxt("Error allocating result matrix");
  plhs[1] = ssd_out;
  double *ssd = mxGetPr(ssd_out);

  // Working memory only where there is work: with no points or no rows
  // there is nothing to count or sum.
  double *scratch = nullptr;
  double *counts = nullptr;
  if (problem.n > 0 && problem.d > 0 && !take_working_memory(problem.k, &scratch, &counts))
    mexErrMsgTxt("Error allocating working memory");

  const std::size_t elements = static_cast<std::size_t>(d) * static_cast<std::size_t>(k);
  if (elements != 0) std::memset(cxnew, 0, elements * sizeof(double));
  centroidpass::step(simd::best(), centroidpass::Path::by_shape, problem, cxnew, ssd, counts,
                     scratch);

  std::free(counts);
  std::free(scratch);
}
