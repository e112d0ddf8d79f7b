// One k-means iteration: assignment kernels per instruction set, the shared
// per-point update and the final division.
#include "kmeans_step.hpp"

#if !(defined(__x86_64__) || defined(__i386__))
#error "centroidpass is built for x86 (i386 with SSE2, or x86-64) only"
#endif

#include <emmintrin.h>
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace centroidpass {
namespace {

constexpr double kLargestFinite = 1.7976931348623157e308;

// Block and tile sizes, shared by every level: a block has up to
// kMaxPointVectors vectors of points; a tile of kTileDoubles doubles (32 KiB)
// holds as many rows of a block as fit; kCentreGroup centres share the
// running sums of a block when its points need more than one tile.
constexpr int kMaxPointVectors = 4;
constexpr int kMaxLanes = 8;
constexpr int kBlockDoubles = kMaxPointVectors * kMaxLanes;
constexpr int kTileDoubles = 4096;
constexpr int kCentreGroup = 64;
constexpr int kPartialDoubles = kCentreGroup * kBlockDoubles;
constexpr int kAlignDoubles = 8;  // slack to align the scratch to 64 bytes

// The per-point part of the assignment and the update, in point order: the
// total takes the point's best distance, the count of its centre grows by
// 1.0 and the centre's column in cxnew takes the point's coordinates.
void accumulate(const Problem &p, int32_t p0, int count, const double *dist,
                const double *centre, double *cxnew, double *ssd, double *counts) {
  const std::ptrdiff_t d = p.d;
  double total = *ssd;
  for (int b = 0; b < count; ++b) {
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(centre[b]);
    total += dist[b];
    counts[j] += 1.0;
    const double *src = p.X + (static_cast<std::ptrdiff_t>(p0) + b) * d;
    double *dst = cxnew + j * d;
    // Two coordinates per instruction; each element is still its own sum.
    std::ptrdiff_t r = 0;
    for (; d - r >= 2; r += 2)
      _mm_storeu_pd(dst + r, _mm_add_pd(_mm_loadu_pd(dst + r), _mm_loadu_pd(src + r)));
    if (r < d) dst[r] += src[r];
  }
  *ssd = total;
}

// ---------------------------------------------------------------- SSE2 ----
namespace sse2 {
struct V {
  using vec = __m128d;
  using index = std::ptrdiff_t;
  static constexpr int W = 2;
  static index strides(std::ptrdiff_t d) { return d; }
  static vec gather(const double *q, index i) { return _mm_loadh_pd(_mm_load_sd(q), q + i); }
  static vec zero() { return _mm_setzero_pd(); }
  static vec set1(double x) { return _mm_set1_pd(x); }
  static vec load(const double *q) { return _mm_load_pd(q); }
  static void store(double *q, vec v) { _mm_store_pd(q, v); }
  static void storeu(double *q, vec v) { _mm_storeu_pd(q, v); }
  static vec bcast(const double *q) { return _mm_load1_pd(q); }
  static vec sub(vec a, vec b) { return _mm_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm_add_pd(a, b); }
  // minpd gives its first operand only where it is below the second, and
  // best is never NaN: exactly "if (dist < best) best = dist".
  static void take(vec dist, vec j, vec &best, vec &idx) {
    const vec below = _mm_cmplt_pd(dist, best);
    idx = _mm_or_pd(_mm_and_pd(below, j), _mm_andnot_pd(below, idx));
    best = _mm_min_pd(dist, best);
  }
};
#include "assign_kernel.inc"
}  // namespace sse2

// ---------------------------------------------------------------- AVX2 ----
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
struct V {
  using vec = __m256d;
  using index = __m256i;
  static constexpr int W = 4;
  // Element offsets of four consecutive points, in 64 bits on every target.
  static index strides(std::ptrdiff_t d) {
    const long long s = d;
    return _mm256_set_epi64x(3 * s, 2 * s, s, 0);
  }
  static vec gather(const double *q, index i) {
    return _mm256_mask_i64gather_pd(_mm256_setzero_pd(), q, i,
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  }
  static vec zero() { return _mm256_setzero_pd(); }
  static vec set1(double x) { return _mm256_set1_pd(x); }
  static vec load(const double *q) { return _mm256_load_pd(q); }
  static void store(double *q, vec v) { _mm256_store_pd(q, v); }
  static void storeu(double *q, vec v) { _mm256_storeu_pd(q, v); }
  static vec bcast(const double *q) { return _mm256_broadcast_sd(q); }
  static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  // As with SSE2: vminpd is "dist < best ? dist : best".
  static void take(vec dist, vec j, vec &best, vec &idx) {
    const vec below = _mm256_cmp_pd(dist, best, _CMP_LT_OQ);
    idx = _mm256_blendv_pd(idx, j, below);
    best = _mm256_min_pd(dist, best);
  }
};
#include "assign_kernel.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// ------------------------------------------------------------- AVX-512 ----
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512 {
struct V {
  using vec = __m512d;
  using index = __m512i;
  static constexpr int W = 8;
  // Element offsets of eight consecutive points, in 64 bits on every target.
  static index strides(std::ptrdiff_t d) {
    const long long s = d;
    return _mm512_set_epi64(7 * s, 6 * s, 5 * s, 4 * s, 3 * s, 2 * s, s, 0);
  }
  static vec gather(const double *q, index i) {
    return _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xFF, i, q, 8);
  }
  static vec zero() { return _mm512_setzero_pd(); }
  static vec set1(double x) { return _mm512_set1_pd(x); }
  static vec load(const double *q) { return _mm512_load_pd(q); }
  static void store(double *q, vec v) { _mm512_store_pd(q, v); }
  static void storeu(double *q, vec v) { _mm512_storeu_pd(q, v); }
  static vec bcast(const double *q) { return _mm512_set1_pd(*q); }
  static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  static void take(vec dist, vec j, vec &best, vec &idx) {
    const __mmask8 below = _mm512_cmp_pd_mask(dist, best, _CMP_LT_OQ);
    idx = _mm512_mask_mov_pd(idx, below, j);
    best = _mm512_mask_mov_pd(best, below, dist);
  }
};
#include "assign_kernel.inc"
}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The update step's end: every centre that received points is divided,
// element by element, by its count; the others stay zero vectors.
void divide(const Problem &p, double *cxnew, const double *counts) {
  const std::ptrdiff_t d = p.d;
  for (int32_t j = 0; j < p.k; ++j) {
    const double count = counts[j];
    if (count == 0.0) continue;
    double *column = cxnew + j * d;
    for (std::ptrdiff_t r = 0; r < d; ++r) column[r] = column[r] / count;
  }
}

}  // namespace

std::size_t scratch_doubles() {
  return static_cast<std::size_t>(kTileDoubles + kPartialDoubles + 2 * kBlockDoubles +
                                  kAlignDoubles);
}

void step(simd::Level level, const Problem &p, double *cxnew, double *ssd, double *counts,
          double *scratch) {
  if (p.n == 0) return;
  if (p.d == 0) {
    // With no rows every distance is 0.0: each point goes to centre 0 and
    // adds 0.0 to the total, and cxnew has no elements to sum or divide.
    *ssd += 0.0;
    counts[0] = static_cast<double>(p.n);
    return;
  }
  const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(scratch) % 64u;
  double *aligned = scratch + (misalign == 0 ? 0 : (64u - misalign) / sizeof(double));
  switch (level) {
    case simd::Level::avx512:
      avx512::run(p, cxnew, ssd, counts, aligned);
      break;
    case simd::Level::avx2:
      avx2::run(p, cxnew, ssd, counts, aligned);
      break;
    default:
      sse2::run(p, cxnew, ssd, counts, aligned);
      break;
  }
  divide(p, cxnew, counts);
}

}  // namespace centroidpass
