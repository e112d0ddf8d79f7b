/*
 * Which vector instruction sets this CPU and its operating system offer.
 *
 * Asked afresh on every call (a few cpuid instructions), so a plug-in keeps no
 * state of its own. Plug-ins compile their wider kernels with per-function
 * target attributes and pick one with this at run time; SSE2 is the baseline
 * of every x86 build.
 */
#ifndef SIMD_LEVEL_H
#define SIMD_LEVEL_H

#ifdef __cplusplus

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#define SIMD_LEVEL_X86 1
#endif

namespace simd {

enum class Level { sse2 = 0, avx2 = 1, avx512 = 2 };

inline const char *name(Level level) {
  switch (level) {
    case Level::avx512:
      return "avx512";
    case Level::avx2:
      return "avx2";
    default:
      return "sse2";
  }
}

/* The widest level that both the CPU and the operating system support. */
inline Level detect() {
#ifdef SIMD_LEVEL_X86
  /* Three cpuid instructions at most: each may trap to a hypervisor. */
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  const unsigned max_leaf = a;
  if (max_leaf < 1) return Level::sse2;
  __cpuid(1, a, b, c, d);
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  const bool fma = (c & (1u << 12)) != 0;
  if (!osxsave || !avx || max_leaf < 7) return Level::sse2;
  unsigned xlo = 0, xhi = 0;
  __asm__ volatile("xgetbv" : "=a"(xlo), "=d"(xhi) : "c"(0));
  (void)xhi;
  if ((xlo & 0x6u) != 0x6u) return Level::sse2; /* XMM and YMM state */
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b & (1u << 5)) != 0 && fma;
  const bool avx512f = (b & (1u << 16)) != 0;
  const bool avx512dq = (b & (1u << 17)) != 0;
  const bool avx512bw = (b & (1u << 30)) != 0;
  const bool avx512vl = (b & (1u << 31)) != 0;
  const bool zmm_state = (xlo & 0xE6u) == 0xE6u; /* opmask, ZMM halves */
  if (avx2 && avx512f && avx512dq && avx512bw && avx512vl && zmm_state)
    return Level::avx512;
  if (avx2) return Level::avx2;
#endif
  return Level::sse2;
}

/* True when `level` can run on this machine. */
inline bool available(Level level) {
  return static_cast<int>(level) <= static_cast<int>(detect());
}

}  // namespace simd

#endif /* __cplusplus */
#endif /* SIMD_LEVEL_H */
