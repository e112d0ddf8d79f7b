// NEON traits for aarch64 (Advanced SIMD with doubles): two doubles per
// vector; the baseline of every aarch64 build.
#ifndef MEX_SIMD_ARM_NEON_HPP
#define MEX_SIMD_ARM_NEON_HPP

#include "simd/isa.hpp"

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace simd {

// Masks are uint64x2_t with all bits set in a true lane, which is the form vbslq_f64 selects on
// and the compares produce; ivec is int32x2_t, so one vector of indices matches the two double
// lanes.
struct Neon {
  static constexpr Isa isa = Isa::neon;
  static constexpr int W = 2;
  using vec = float64x2_t;
  using mask = uint64x2_t;  // all bits set in a true lane
  using ivec = int32x2_t;

  static vec zero() { return vdupq_n_f64(0.0); }
  static vec set1(double x) { return vdupq_n_f64(x); }
  static vec load(const double *p) { return vld1q_f64(p); }
  // vld1q_f64 needs only element alignment, so the aligned and unaligned loads (and stores below)
  // are the same instruction.
  static vec loadu(const double *p) { return vld1q_f64(p); }
  static void store(double *p, vec v) { vst1q_f64(p, v); }
  static void storeu(double *p, vec v) { vst1q_f64(p, v); }
  static vec add(vec a, vec b) { return vaddq_f64(a, b); }
  static vec sub(vec a, vec b) { return vsubq_f64(a, b); }
  static vec mul(vec a, vec b) { return vmulq_f64(a, b); }
  static vec div(vec a, vec b) { return vdivq_f64(a, b); }
  // vfmaq_f64 takes the accumulator first and computes c + a * b with one rounding, so the
  // operands are reordered to fit fmadd(a, b, c).
  static vec fmadd(vec a, vec b, vec c) { return vfmaq_f64(c, a, b); }
  static vec abs(vec a) { return vabsq_f64(a); }
  // FMIN/FMAX would return a NaN operand: select on the strict comparison
  // instead, which keeps m for a NaN in x and for ties.
  static vec min(vec x, vec m) { return vbslq_f64(vcltq_f64(x, m), x, m); }
  static vec max(vec x, vec m) { return vbslq_f64(vcgtq_f64(x, m), x, m); }
  static mask lt(vec a, vec b) { return vcltq_f64(a, b); }
  static mask le(vec a, vec b) { return vcleq_f64(a, b); }
  static mask gt(vec a, vec b) { return vcgtq_f64(a, b); }
  static mask ge(vec a, vec b) { return vcgeq_f64(a, b); }
  static mask eq(vec a, vec b) { return vceqq_f64(a, b); }
  // NEON has no unordered compare: x == x is false only for NaN, so the AND of both self-compares
  // marks lanes where both are numbers, and its complement marks lanes where either is NaN.
  static mask unord(vec a, vec b) { return mnot(vandq_u64(vceqq_f64(a, a), vceqq_f64(b, b))); }
  static mask mand(mask a, mask b) { return vandq_u64(a, b); }
  static mask mor(mask a, mask b) { return vorrq_u64(a, b); }
  // Complement by XOR with all ones, since the mask is a plain integer vector.
  static mask mnot(mask a) { return veorq_u64(a, vdupq_n_u64(~0ull)); }
  // A true lane is all ones, so its low bit is 1: lane 0 lands at bit 0 and lane 1 at bit 1, e.g.
  // {~0, 0} gives 1 and {0, ~0} gives 2.
  static unsigned bits(mask m) {
    return static_cast<unsigned>(vgetq_lane_u64(m, 0) & 1u) |
           static_cast<unsigned>((vgetq_lane_u64(m, 1) & 1u) << 1);
  }
  static vec select(mask m, vec a, vec b) { return vbslq_f64(m, a, b); }
  // FCVTZS truncates toward zero and saturates; NaN gives 0.
  static ivec trunc_i32(vec v) { return vmovn_s64(vcvtq_s64_f64(v)); }
  // Widened to 64 bits first, since the conversion works on 64-bit lanes; every int32 converts
  // exactly.
  static vec to_double(ivec i) { return vcvtq_f64_s64(vmovl_s32(i)); }
  static void store_i32(int32_t *p, ivec i) { vst1_s32(p, i); }
  static vec gather(const double *base, ivec i) {
    return vcombine_f64(vld1_f64(base + vget_lane_s32(i, 0)), vld1_f64(base + vget_lane_s32(i, 1)));
  }
  // Each index loads a neighbouring pair; vtrn1q takes element 0 of both loads (lo = base[i0],
  // base[i1]) and vtrn2q element 1 (hi = base[i0 + 1], base[i1 + 1]).
  static void gather_pairs(const double *base, ivec i, vec &lo, vec &hi) {
    const vec p0 = vld1q_f64(base + vget_lane_s32(i, 0));
    const vec p1 = vld1q_f64(base + vget_lane_s32(i, 1));
    lo = vtrn1q_f64(p0, p1);
    hi = vtrn2q_f64(p0, p1);
  }
  static vec gather_strided(const double *p, std::ptrdiff_t s) {
    return vcombine_f64(vld1_f64(p), vld1_f64(p + s));
  }
  static void prefetch(const void *p) { __builtin_prefetch(p); }

  static constexpr int FW = 4;
  using fvec = float32x4_t;
  static fvec fset1(float x) { return vdupq_n_f32(x); }
  static fvec fload(const float *p) { return vld1q_f32(p); }
  static void fstore(float *p, fvec v) { vst1q_f32(p, v); }
  static fvec fadd(fvec a, fvec b) { return vaddq_f32(a, b); }
  static fvec ffmadd(fvec a, fvec b, fvec c) { return vfmaq_f32(c, a, b); }
  static fvec fmin(fvec x, fvec m) { return vbslq_f32(vcltq_f32(x, m), x, m); }
  // AND with 1 leaves 1 in each true lane; shifting by 0 to 3 moves it to bit k; the across-lane
  // add sums distinct bits, e.g. lanes 0 and 2 true give 1 + 4 = 5.
  static unsigned fle_bits(fvec a, fvec b) {
    const int32x4_t shifts = {0, 1, 2, 3};
    return vaddvq_u32(vshlq_u32(vandq_u32(vcleq_f32(a, b), vdupq_n_u32(1)), shifts));
  }
};

}  // namespace simd

#endif  // MEX_SIMD_ARM_NEON_HPP
