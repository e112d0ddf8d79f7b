// Plain C++ traits: one lane, for architectures without a vector kernel and
// as the reference instantiation every machine can run.
#ifndef MEX_SIMD_SCALAR_HPP
#define MEX_SIMD_SCALAR_HPP

#include "simd/isa.hpp"

#include <cstddef>
#include <cstdint>

namespace simd {

// One lane throughout: vec is a double and mask a bool, so bits yields 0 or 1 and select is a
// plain conditional; kernels instantiated with it give the reference results the vector sets are
// compared against.
struct Scalar {
  static constexpr Isa isa = Isa::scalar;
  static constexpr int W = 1;
  using vec = double;
  using mask = bool;
  using ivec = int32_t;

  static vec zero() { return 0.0; }
  static vec set1(double x) { return x; }
  static vec load(const double *p) { return *p; }
  static vec loadu(const double *p) { return *p; }
  static void store(double *p, vec v) { *p = v; }
  static void storeu(double *p, vec v) { *p = v; }
  static vec add(vec a, vec b) { return a + b; }
  static vec sub(vec a, vec b) { return a - b; }
  static vec mul(vec a, vec b) { return a * b; }
  static vec div(vec a, vec b) { return a / b; }
  // Written as a separate multiply and add, the unfused rounding that vec.hpp allows for fmadd.
  static vec fmadd(vec a, vec b, vec c) { return a * b + c; }
  static vec abs(vec a) { return __builtin_fabs(a); }
  // With NaN the comparison is false and m is returned: min(NaN, 2) gives 2, while min(2, NaN)
  // gives NaN.
  static vec min(vec x, vec m) { return x < m ? x : m; }
  static vec max(vec x, vec m) { return x > m ? x : m; }
  static mask lt(vec a, vec b) { return a < b; }
  static mask le(vec a, vec b) { return a <= b; }
  static mask gt(vec a, vec b) { return a > b; }
  static mask ge(vec a, vec b) { return a >= b; }
  static mask eq(vec a, vec b) { return a == b; }
  // A double differs from itself only when it is NaN.
  static mask unord(vec a, vec b) { return a != a || b != b; }
  static mask mand(mask a, mask b) { return a && b; }
  static mask mor(mask a, mask b) { return a || b; }
  static mask mnot(mask a) { return !a; }
  static unsigned bits(mask m) { return m ? 1u : 0u; }
  static vec select(mask m, vec a, vec b) { return m ? a : b; }
  // As x86 does, INT32_MIN for a value without a 32-bit integer part.
  static ivec trunc_i32(vec v) {
    // Converting an out-of-range double to int32_t is undefined in C++, so the open bounds admit
    // just the values that truncate into range: -2147483648.5 gives INT32_MIN and 2147483647.9
    // gives INT32_MAX, while NaN fails both comparisons and takes INT32_MIN.
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : INT32_MIN;
  }
  static vec to_double(ivec i) { return static_cast<double>(i); }
  static void store_i32(int32_t *p, ivec i) { *p = i; }
  static vec gather(const double *base, ivec i) { return base[i]; }
  static void gather_pairs(const double *base, ivec i, vec &lo, vec &hi) {
    lo = base[i];
    hi = base[i + 1];
  }
  // With one lane only p[0] is read, so the stride is unused.
  static vec gather_strided(const double *p, std::ptrdiff_t) { return *p; }
  static void prefetch(const void *p) { __builtin_prefetch(p); }

  static constexpr int FW = 1;
  using fvec = float;
  static fvec fset1(float x) { return x; }
  static fvec fload(const float *p) { return *p; }
  static void fstore(float *p, fvec v) { *p = v; }
  static fvec fadd(fvec a, fvec b) { return a + b; }
  static fvec ffmadd(fvec a, fvec b, fvec c) { return a * b + c; }
  static fvec fmin(fvec x, fvec m) { return x < m ? x : m; }
  static unsigned fle_bits(fvec a, fvec b) { return a <= b ? 1u : 0u; }
};

}  // namespace simd

#endif  // MEX_SIMD_SCALAR_HPP
