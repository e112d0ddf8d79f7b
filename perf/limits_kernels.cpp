// The limits of limits.hpp over the vector traits of the unit being compiled.
#include <cstdint>

#include "limits.hpp"
#include "simd/vec.hpp"

// Makes v opaque to the compiler at this point (no instruction), so that work
// depending on it cannot be hoisted out of a loop.
#if defined(__x86_64__) || defined(__i386__)
#define LIMITS_OPAQUE(v) __asm__ volatile("" : "+x"(v))
#elif defined(__aarch64__)
#define LIMITS_OPAQUE(v) __asm__ volatile("" : "+w"(v))
#else
#define LIMITS_OPAQUE(v) __asm__ volatile("" : "+m"(v))
#endif

namespace limits {
namespace {

using V = simd::native;
using Vec = V::vec;

// Independent chains per loop: enough to cover each operation's latency on
// both pipes that can run it, within the registers of the set (32 with
// AVX-512, 16 otherwise).
constexpr int kChains = V::W == 8 ? 12 : 6;

double total(const Vec *v, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    double lanes[V::W];
    V::storeu(lanes, v[i]);
    for (double lane : lanes) sum += lane;
  }
  return sum;
}

}  // namespace

template <>
void copy<V::isa>(const double *in, double *out, int64_t n) {
  constexpr int64_t kStep = 4 * V::W;
  int64_t k = 0;
  for (; k + kStep <= n; k += kStep) {
    const Vec a = V::loadu(in + k), b = V::loadu(in + k + V::W);
    const Vec c = V::loadu(in + k + 2 * V::W), d = V::loadu(in + k + 3 * V::W);
    V::storeu(out + k, a);
    V::storeu(out + k + V::W, b);
    V::storeu(out + k + 2 * V::W, c);
    V::storeu(out + k + 3 * V::W, d);
  }
  for (; k < n; ++k) out[k] = in[k];
}

template <>
Work divisions<V::isa>(int64_t rounds) {
  // Each chain divides its value by c, a little above 1, once a round.
  Vec v[8];
  for (int i = 0; i < 8; ++i) v[i] = V::set1(1.0 + i);
  Vec c = V::set1(1.0 + 1.0 / 1048576.0);
  for (int64_t r = 0; r < rounds; ++r) {
    LIMITS_OPAQUE(c);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = V::div(v[i], c);
  }
  return {rounds * 8 * V::W, total(v, 8)};
}

template <>
Work exact<V::isa>(int64_t rounds) {
  // acc += (x - c) * (x - c), each operation rounded on its own.
  Vec acc[kChains], x[kChains];
  for (int i = 0; i < kChains; ++i) {
    acc[i] = V::zero();
    x[i] = V::set1(1.0 + 1e-3 * i);
  }
  Vec c = V::set1(1.0);
  for (int64_t r = 0; r < rounds; ++r) {
    LIMITS_OPAQUE(c);
#pragma GCC unroll 12
    for (int i = 0; i < kChains; ++i) {
      const Vec d = V::sub(x[i], c);
      acc[i] = V::add(acc[i], V::mul(d, d));
    }
  }
  return {rounds * kChains * V::W, total(acc, kChains)};
}

template <>
Work fused<V::isa>(int64_t rounds) {
  // acc = acc * c + x: one fused multiply-add per step where the set has it.
  Vec acc[kChains];
  for (int i = 0; i < kChains; ++i) acc[i] = V::set1(1.0 + i);
  Vec c = V::set1(0.5);
  const Vec x = V::set1(1.0);
  for (int64_t r = 0; r < rounds; ++r) {
    LIMITS_OPAQUE(c);
#pragma GCC unroll 12
    for (int i = 0; i < kChains; ++i) acc[i] = V::fmadd(acc[i], c, x);
  }
  return {rounds * kChains * V::W, total(acc, kChains)};
}

}  // namespace limits
