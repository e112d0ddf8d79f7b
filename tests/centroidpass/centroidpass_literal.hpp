// The k-means step written as plain loops, one operation at a time in the
// documented order: the reference for the differential tests and the
// "literal" side of the benchmark.
#ifndef TESTS_CENTROIDPASS_LITERAL_HPP
#define TESTS_CENTROIDPASS_LITERAL_HPP

#include <cstdint>
#include <cstring>

namespace literal {

// X is d x n, CX d x k, CXNEW d x k (zeroed here), count k doubles the
// caller zero-filled; SSD holds 0.0 on entry.
inline void centroidpass_step(const double *X, const double *CX, int32_t d, int32_t n,
                              int32_t k, double *CXNEW, double *SSD, double *count) {
  if (d * k > 0) std::memset(CXNEW, 0, sizeof(double) * static_cast<size_t>(d * k));

  // Assignment step.
  for (int32_t i = 0; i < n; i++) {
    double best_distance = 1.7976931348623157e308;
    int32_t best_centre = 0;
    for (int32_t j = 0; j < k; j++) {
      double distance = 0.0;
      for (int32_t r = 0; r < d; r++) {
        const double diff = X[r + i * d] - CX[r + j * d];
        distance += diff * diff;
      }
      if (distance < best_distance) {
        best_distance = distance;
        best_centre = j;
      }
    }
    *SSD += best_distance;
    count[best_centre] += 1.0;
    for (int32_t r = 0; r < d; r++) CXNEW[r + best_centre * d] += X[r + i * d];
  }

  // Update step.
  for (int32_t j = 0; j < k; j++) {
    if (count[j] != 0) {
      for (int32_t r = 0; r < d; r++) CXNEW[r + j * d] /= count[j];
    }
  }
}

}  // namespace literal

#endif  // TESTS_CENTROIDPASS_LITERAL_HPP
