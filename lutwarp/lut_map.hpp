// The element mapping of lutwarp, for an increment above zero and a table of
// at least two entries: a scalar path and SSE2, AVX2 and AVX-512 kernels, all
// giving the same bits as the plain loop, element by element:
//
//   p = (x - origin) / increment
//   i = p truncated toward zero, then clamped to 0 .. n - 2
//   result = (lut[i + 1] - lut[i]) * (p - i) + lut[i]
//
// Positions whose integer part lies outside 32 bits behave as if the
// truncation saturated, which never changes the clamped index: a position of
// -1 or less is "left" (index 0), a position of n - 1 or more is "right"
// (index n - 2). Both tests are made in double, so no NaN or out-of-range
// value is ever converted to an integer. A NaN position maps to itself (so
// NaN in gives NaN out) and is neither left nor right.
//
// The vector kernels do the same IEEE operations in the same order on each
// lane (a true division, separate multiply and add, never a fused one), so
// only the grouping of elements differs; they also prefetch the image.
//
// Each kernel reports the index of the first left and of the first right
// element, so the caller can print the two warnings in the order the elements
// meet them. The kernels keep no state, allocate nothing and read only table
// entries 0 .. n - 1.
#ifndef LUTWARP_LUT_MAP_HPP
#define LUTWARP_LUT_MAP_HPP

#include "simd_level.h"

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUT_MAP_X86 1
#define LUT_MAP_AVX2 __attribute__((target("avx2")))
#define LUT_MAP_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2")))
#endif

namespace lut_map {

// Index of the first element mapped from the left and from the right of the
// table; the element count when there is none (or when not asked for).
struct Firsts {
  int32_t left;
  int32_t right;
};

// Loop-invariant values of one mapping.
struct Table {
  const double *lut;  // n >= 2 entries
  int32_t n;
  double origin;
  double increment;  // > 0
};

// Maps one element; `side` becomes -1 (left), +1 (right) or 0.
inline double map_element(double x, const Table &t, int *side) {
  const double p = (x - t.origin) / t.increment;
  int32_t i;
  if (p != p) {
    *side = 0;
    return p;
  }
  if (p <= -1.0) {
    i = 0;
    *side = -1;
  } else if (p >= static_cast<double>(t.n - 1)) {
    i = t.n - 2;
    *side = 1;
  } else {
    i = static_cast<int32_t>(p);  // -1 < p < n - 1: truncation gives 0 .. n - 2
    *side = 0;
  }
  return (t.lut[i + 1] - t.lut[i]) * (p - i) + t.lut[i];
}

// Records the first left and right elements among [k, k + lanes) from lane
// bit masks.
inline void note_sides(Firsts &f, int32_t count, int32_t k, unsigned left, unsigned right) {
  if (left != 0 && f.left == count) f.left = k + static_cast<int32_t>(__builtin_ctz(left));
  if (right != 0 && f.right == count) f.right = k + static_cast<int32_t>(__builtin_ctz(right));
}

// Maps elements [k, end) one at a time, of an image of `count` elements.
inline void map_scalar_range(const double *image, double *result, int32_t k, int32_t end,
                             int32_t count, const Table &t, bool watch, Firsts &f) {
  for (; k < end; ++k) {
    int side = 0;
    result[k] = map_element(image[k], t, &side);
    if (watch) note_sides(f, count, k, side < 0 ? 1u : 0u, side > 0 ? 1u : 0u);
  }
}

// The scalar path: every element on its own.
inline Firsts map_scalar(const double *image, double *result, int32_t count, const Table &t,
                         bool watch) {
  Firsts f{count, count};
  map_scalar_range(image, result, 0, count, count, t, watch, f);
  return f;
}

#ifdef LUT_MAP_X86

// The vector kernels map rounds of 16 elements (two cache lines) and
// prefetch the image this many elements ahead.
constexpr int32_t kRound = 16;
constexpr int32_t kPrefetchAhead = 512;

// (Written out in each kernel: a helper without the kernel's target
// attributes is not inlined there, and its call, having no visible effect,
// is dropped.)
#define LUT_MAP_PREFETCH_ROUND(image, k, count)                                         \
  do {                                                                                 \
    if ((count) - (k) > kPrefetchAhead + 8) {                                          \
      _mm_prefetch(reinterpret_cast<const char *>((image) + (k) + kPrefetchAhead),     \
                   _MM_HINT_T0);                                                       \
      _mm_prefetch(reinterpret_cast<const char *>((image) + (k) + kPrefetchAhead + 8), \
                   _MM_HINT_T0);                                                       \
    }                                                                                  \
  } while (false)

// ---- SSE2: two elements per step ------------------------------------------

struct Sse2Consts {
  __m128d origin, increment, zero, last_index, minus_one, last_position;
};

inline Sse2Consts sse2_consts(const Table &t) {
  return {_mm_set1_pd(t.origin),        _mm_set1_pd(t.increment),
          _mm_setzero_pd(),             _mm_set1_pd(static_cast<double>(t.n - 2)),
          _mm_set1_pd(-1.0),            _mm_set1_pd(static_cast<double>(t.n - 1))};
}

// Maps image[k], image[k + 1] into *value; returns the left lanes in bits
// 0-1 and the right lanes in bits 2-3.
inline unsigned sse2_step(const double *image, int32_t k, const double *lut,
                          const Sse2Consts &c, __m128d *value) {
  const __m128d p = _mm_div_pd(_mm_sub_pd(_mm_loadu_pd(image + k), c.origin), c.increment);
  const __m128d nan = _mm_cmpunord_pd(p, p);
  // Clamped index; NaN lanes get index 0 (their value is p itself).
  const __m128d clamped =
      _mm_andnot_pd(nan, _mm_min_pd(_mm_max_pd(p, c.zero), c.last_index));
  const __m128i index = _mm_cvttpd_epi32(clamped);
  const __m128d index_d = _mm_cvtepi32_pd(index);
  const int32_t i0 = _mm_cvtsi128_si32(index);
  const int32_t i1 = _mm_cvtsi128_si32(_mm_srli_si128(index, 4));
  const __m128d pair0 = _mm_loadu_pd(lut + i0);  // lut[i0], lut[i0 + 1]
  const __m128d pair1 = _mm_loadu_pd(lut + i1);
  const __m128d low = _mm_unpacklo_pd(pair0, pair1);
  const __m128d high = _mm_unpackhi_pd(pair0, pair1);
  const __m128d line =
      _mm_add_pd(_mm_mul_pd(_mm_sub_pd(high, low), _mm_sub_pd(p, index_d)), low);
  *value = _mm_or_pd(_mm_and_pd(nan, p), _mm_andnot_pd(nan, line));
  const unsigned left = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(p, c.minus_one)));
  const unsigned right =
      static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(p, c.last_position)));
  return left | (right << 2);
}

inline Firsts map_sse2(const double *image, double *result, int32_t count, const Table &t,
                       bool watch) {
  Firsts f{count, count};
  const Sse2Consts c = sse2_consts(t);
  const double *lut = t.lut;
  int32_t k = 0;
  bool pending = watch;  // a first element still to be found
  for (; count - k >= 2; k += 2) {
    if ((k & (kRound - 1)) < 2) LUT_MAP_PREFETCH_ROUND(image, k, count);  // once a round
    __m128d value;
    const unsigned sides = sse2_step(image, k, lut, c, &value);
    _mm_storeu_pd(result + k, value);
    if (pending && sides != 0) {
      note_sides(f, count, k, sides & 3u, sides >> 2);
      pending = f.left == count || f.right == count;
    }
  }
  map_scalar_range(image, result, k, count, count, t, watch, f);
  return f;
}

// ---- AVX2: four elements per step -------------------------------------------

struct Avx2Consts {
  __m256d origin, increment, zero, last_index, minus_one, last_position;
};

LUT_MAP_AVX2 inline Avx2Consts avx2_consts(const Table &t) {
  return {_mm256_set1_pd(t.origin),     _mm256_set1_pd(t.increment),
          _mm256_setzero_pd(),          _mm256_set1_pd(static_cast<double>(t.n - 2)),
          _mm256_set1_pd(-1.0),         _mm256_set1_pd(static_cast<double>(t.n - 1))};
}

// Maps image[k .. k + 3] into *value; returns the left lanes in bits 0-3 and
// the right lanes in bits 4-7. (The masked gathers, with an explicit source,
// keep GCC from warning about the undefined source of the plain ones.)
LUT_MAP_AVX2 inline unsigned avx2_step(const double *image, int32_t k, const double *lut,
                                       const Avx2Consts &c, __m256d *value) {
  const __m256d p =
      _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(image + k), c.origin), c.increment);
  const __m256d nan = _mm256_cmp_pd(p, p, _CMP_UNORD_Q);
  const __m256d clamped =
      _mm256_andnot_pd(nan, _mm256_min_pd(_mm256_max_pd(p, c.zero), c.last_index));
  const __m128i index = _mm256_cvttpd_epi32(clamped);
  const __m256d index_d = _mm256_cvtepi32_pd(index);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d low = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), lut, index, all, 8);
  const __m256d high = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), lut + 1, index, all, 8);
  const __m256d line =
      _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(high, low), _mm256_sub_pd(p, index_d)), low);
  *value = _mm256_blendv_pd(line, p, nan);
  const unsigned left =
      static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(p, c.minus_one, _CMP_LE_OQ)));
  const unsigned right = static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_cmp_pd(p, c.last_position, _CMP_GE_OQ)));
  return left | (right << 4);
}

LUT_MAP_AVX2 inline Firsts map_avx2(const double *image, double *result, int32_t count,
                                    const Table &t, bool watch) {
  Firsts f{count, count};
  const Avx2Consts c = avx2_consts(t);
  const double *lut = t.lut;
  int32_t k = 0;
  bool pending = watch;  // a first element still to be found
  for (; count - k >= 4; k += 4) {
    if ((k & (kRound - 1)) < 4) LUT_MAP_PREFETCH_ROUND(image, k, count);  // once a round
    __m256d value;
    const unsigned sides = avx2_step(image, k, lut, c, &value);
    _mm256_storeu_pd(result + k, value);
    if (pending && sides != 0) {
      note_sides(f, count, k, sides & 15u, sides >> 4);
      pending = f.left == count || f.right == count;
    }
  }
  map_scalar_range(image, result, k, count, count, t, watch, f);
  return f;
}

// ---- AVX-512: eight elements per step ---------------------------------------

struct Avx512Consts {
  __m512d origin, increment, zero, last_index, minus_one, last_position;
};

LUT_MAP_AVX512 inline Avx512Consts avx512_consts(const Table &t) {
  return {_mm512_set1_pd(t.origin),     _mm512_set1_pd(t.increment),
          _mm512_setzero_pd(),          _mm512_set1_pd(static_cast<double>(t.n - 2)),
          _mm512_set1_pd(-1.0),         _mm512_set1_pd(static_cast<double>(t.n - 1))};
}

// Maps image[k .. k + 7] into *value; returns the left lanes in bits 0-7 and
// the right lanes in bits 8-15. (The masked forms, with explicit sources,
// keep GCC from warning about the undefined sources of the plain ones.)
LUT_MAP_AVX512 inline unsigned avx512_step(const double *image, int32_t k, const double *lut,
                                           const Avx512Consts &c, __m512d *value) {
  const __m512d p =
      _mm512_div_pd(_mm512_sub_pd(_mm512_loadu_pd(image + k), c.origin), c.increment);
  const __mmask8 number = _mm512_cmp_pd_mask(p, p, _CMP_ORD_Q);
  const __mmask8 all = 0xFF;
  // Clamped index; NaN lanes get index 0 (their value is p itself).
  const __m512d clamped =
      _mm512_maskz_min_pd(number, _mm512_maskz_max_pd(all, p, c.zero), c.last_index);
  const __m256i index = _mm512_maskz_cvttpd_epi32(all, clamped);
  const __m512d index_d = _mm512_maskz_cvtepi32_pd(all, index);
  const __m512d low = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), all, index, lut, 8);
  const __m512d high = _mm512_mask_i32gather_pd(_mm512_setzero_pd(), all, index, lut + 1, 8);
  const __m512d line =
      _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(high, low), _mm512_sub_pd(p, index_d)), low);
  *value = _mm512_mask_mov_pd(p, number, line);
  const unsigned left = _mm512_cmp_pd_mask(p, c.minus_one, _CMP_LE_OQ);
  const unsigned right = _mm512_cmp_pd_mask(p, c.last_position, _CMP_GE_OQ);
  return left | (right << 8);
}

LUT_MAP_AVX512 inline Firsts map_avx512(const double *image, double *result, int32_t count,
                                        const Table &t, bool watch) {
  Firsts f{count, count};
  const Avx512Consts c = avx512_consts(t);
  const double *lut = t.lut;
  int32_t k = 0;
  bool pending = watch;  // a first element still to be found
  for (; count - k >= kRound; k += kRound) {
    LUT_MAP_PREFETCH_ROUND(image, k, count);
    __m512d first, second;
    const unsigned sides0 = avx512_step(image, k, lut, c, &first);
    const unsigned sides1 = avx512_step(image, k + 8, lut, c, &second);
    _mm512_storeu_pd(result + k, first);
    _mm512_storeu_pd(result + k + 8, second);
    if (pending && (sides0 | sides1) != 0) {
      note_sides(f, count, k, sides0 & 255u, sides0 >> 8);
      note_sides(f, count, k + 8, sides1 & 255u, sides1 >> 8);
      pending = f.left == count || f.right == count;
    }
  }
  if (count - k >= 8) {
    __m512d value;
    const unsigned sides = avx512_step(image, k, lut, c, &value);
    _mm512_storeu_pd(result + k, value);
    if (pending) note_sides(f, count, k, sides & 255u, sides >> 8);
    k += 8;
  }
  map_scalar_range(image, result, k, count, count, t, watch, f);
  return f;
}

#undef LUT_MAP_PREFETCH_ROUND
#endif  // LUT_MAP_X86

// Maps the image with the kernel of `level` (the caller makes sure the
// machine has it).
inline Firsts map_with(simd::Level level, const double *image, double *result, int32_t count,
                       const Table &t, bool watch) {
#ifdef LUT_MAP_X86
  switch (level) {
    case simd::Level::avx512:
      return map_avx512(image, result, count, t, watch);
    case simd::Level::avx2:
      return map_avx2(image, result, count, t, watch);
    default:
      return map_sse2(image, result, count, t, watch);
  }
#else
  (void)level;
  return map_scalar(image, result, count, t, watch);
#endif
}

// Maps the image with the widest kernel this machine runs.
inline Firsts map(const double *image, double *result, int32_t count, const Table &t,
                  bool watch) {
  return map_with(simd::detect(), image, result, count, t, watch);
}

}  // namespace lut_map

#endif  // LUTWARP_LUT_MAP_HPP
