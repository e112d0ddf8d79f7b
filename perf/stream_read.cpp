// s = stream_read(X): the sum of the elements of a real double matrix, read
// once with the widest vectors the processor has (four accumulators, nothing
// else per element). Not a toolbox function: the performance report calls it
// from Octave as the speed of simply streaming an array in, the bound a
// one-pass function such as valspan can approach.
#include <cstdint>

#include "mexapi.h"
#include "simd_level.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define STREAM_READ_X86 1
#endif

namespace {

#ifdef STREAM_READ_X86
double sum_sse2(const double *x, int64_t n) {
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    a0 = _mm_add_pd(a0, _mm_loadu_pd(x + k));
    a1 = _mm_add_pd(a1, _mm_loadu_pd(x + k + 2));
    a2 = _mm_add_pd(a2, _mm_loadu_pd(x + k + 4));
    a3 = _mm_add_pd(a3, _mm_loadu_pd(x + k + 6));
  }
  const __m128d s = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
  double total = _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
  for (; k < n; ++k) total += x[k];
  return total;
}

__attribute__((target("avx2"))) double sum_avx2(const double *x, int64_t n) {
  __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    a0 = _mm256_add_pd(a0, _mm256_loadu_pd(x + k));
    a1 = _mm256_add_pd(a1, _mm256_loadu_pd(x + k + 4));
    a2 = _mm256_add_pd(a2, _mm256_loadu_pd(x + k + 8));
    a3 = _mm256_add_pd(a3, _mm256_loadu_pd(x + k + 12));
  }
  const __m256d s4 = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(s4), _mm256_extractf128_pd(s4, 1));
  double total = _mm_cvtsd_f64(s) + _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));
  for (; k < n; ++k) total += x[k];
  return total;
}

__attribute__((target("avx512f"))) double sum_avx512(const double *x, int64_t n) {
  __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  int64_t k = 0;
  for (; k + 32 <= n; k += 32) {
    a0 = _mm512_add_pd(a0, _mm512_loadu_pd(x + k));
    a1 = _mm512_add_pd(a1, _mm512_loadu_pd(x + k + 8));
    a2 = _mm512_add_pd(a2, _mm512_loadu_pd(x + k + 16));
    a3 = _mm512_add_pd(a3, _mm512_loadu_pd(x + k + 24));
  }
  alignas(64) double lanes[8];
  _mm512_store_pd(lanes, _mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)));
  double total = 0.0;
  for (double lane : lanes) total += lane;
  for (; k < n; ++k) total += x[k];
  return total;
}
#endif

double streaming_sum(const double *x, int64_t n) {
#ifdef STREAM_READ_X86
  // Asked once: under a hypervisor cpuid costs microseconds, as much as
  // reading 10^4 elements.
  static const simd::Level level = simd::detect();
  switch (level) {
    case simd::Level::avx512:
      return sum_avx512(x, n);
    case simd::Level::avx2:
      return sum_avx2(x, n);
    default:
      return sum_sse2(x, n);
  }
#else
  double total = 0;
  for (int64_t k = 0; k < n; ++k) total += x[k];
  return total;
#endif
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  (void)nlhs;
  if (nrhs != 1 || !mxIsDouble(prhs[0]) || mxIsComplex(prhs[0]) || mxIsSparse(prhs[0]))
    mexErrMsgTxt("stream_read: one real full double matrix expected");
  const int64_t n =
      static_cast<int64_t>(mxGetM(prhs[0])) * static_cast<int64_t>(mxGetN(prhs[0]));
  plhs[0] = mxCreateDoubleScalar(streaming_sum(mxGetPr(prhs[0]), n));
}
