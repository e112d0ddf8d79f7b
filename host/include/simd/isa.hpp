// The instruction sets our kernels are built for, and the one policy that
// picks a kernel for a call.
//
// Each algorithm is written once, as a template over a vector traits type
// (simd/vec.hpp), and compiled once per instruction set of the target
// architecture, each in its own translation unit with that set's flags
// (cmake/SimdKernels.cmake). An instantiation is named by its Isa:
//
//   template <simd::Isa I> Range scan(const double *x, int32_t n);   // header
//   template <> Range scan<simd::native::isa>(...) { ... }           // kernel unit
//
// and a call goes to the widest one this machine runs:
//
//   simd::dispatch(simd::best(), [&](auto isa) { return scan<isa.value>(x, n); });
//
// best() reads the CPU feature record that the compiler's runtime fills once
// when the module is loaded (__builtin_cpu_supports, which also checks that
// the operating system saves the wider registers): no cpuid per call, and no
// state of our own.
#ifndef MEX_SIMD_ISA_HPP
#define MEX_SIMD_ISA_HPP

namespace simd {

enum class Isa { scalar = 0, sse2 = 1, avx2 = 2, avx512 = 3, neon = 4 };

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define MEX_SIMD_ARCH_X86 1
#elif defined(__aarch64__) || defined(_M_ARM64)
#define MEX_SIMD_ARCH_AARCH64 1
#endif

template <Isa I>
struct IsaTag {
  static constexpr Isa value = I;
};

// The instruction sets this architecture's builds carry, widest first. The
// plain scalar instantiation is built everywhere; it is the one kernel on
// other architectures, and the tests run it on every machine.
struct IsaList {
  Isa isa[4];
  int count;
};

constexpr IsaList built() {
#if defined(MEX_SIMD_ARCH_X86)
  return {{Isa::avx512, Isa::avx2, Isa::sse2, Isa::scalar}, 4};
#elif defined(MEX_SIMD_ARCH_AARCH64)
  return {{Isa::neon, Isa::scalar, Isa::scalar, Isa::scalar}, 2};
#else
  return {{Isa::scalar, Isa::scalar, Isa::scalar, Isa::scalar}, 1};
#endif
}

inline const char *name(Isa isa) {
  switch (isa) {
    case Isa::avx512:
      return "avx512";
    case Isa::avx2:
      return "avx2";
    case Isa::sse2:
      return "sse2";
    case Isa::neon:
      return "neon";
    default:
      return "scalar";
  }
}

// The widest instruction set that this CPU and its operating system run.
inline Isa best() {
#if defined(MEX_SIMD_ARCH_X86) && defined(__GNUC__)
  // Fills the record if no constructor has yet (it returns at once when one
  // has); SSE2 is the baseline of every x86 build.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return Isa::avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Isa::avx2;
  return Isa::sse2;
#elif defined(MEX_SIMD_ARCH_AARCH64)
  return Isa::neon;  // the baseline of every aarch64 build
#else
  return Isa::scalar;
#endif
}

// True when `isa` is built for this architecture and this machine runs it.
inline bool runs(Isa isa) {
  const IsaList list = built();
  for (int i = 0; i < list.count; ++i)
    if (list.isa[i] == isa) return isa == Isa::scalar || static_cast<int>(isa) <= static_cast<int>(best());
  return false;
}

// Calls f(IsaTag<I>{}) for the instantiation of `isa`; `isa` must be one
// that runs() here. Every instantiation of this architecture is named, so
// each kernel must be built for all of them.
template <class F>
decltype(auto) dispatch(Isa isa, F &&f) {
#if defined(MEX_SIMD_ARCH_X86)
  switch (isa) {
    case Isa::avx512:
      return f(IsaTag<Isa::avx512>{});
    case Isa::avx2:
      return f(IsaTag<Isa::avx2>{});
    case Isa::scalar:
      return f(IsaTag<Isa::scalar>{});
    default:
      return f(IsaTag<Isa::sse2>{});
  }
#elif defined(MEX_SIMD_ARCH_AARCH64)
  if (isa == Isa::scalar) return f(IsaTag<Isa::scalar>{});
  return f(IsaTag<Isa::neon>{});
#else
  (void)isa;
  return f(IsaTag<Isa::scalar>{});
#endif
}

}  // namespace simd

#endif  // MEX_SIMD_ISA_HPP
