// What every fuzz target shares: turning fuzz bytes into a call (argument
// and output counts, the error exit, refused array creations, and per input
// a class, a shape and values drawn from interesting doubles), running the
// call through the embedded host, and the checks every call must pass.
//
// A check that fails prints what it found and aborts, which libFuzzer
// reports as a crash and saves the input.
#ifndef FUZZ_SUPPORT_HPP
#define FUZZ_SUPPORT_HPP

#include "double_bits.hpp"
#include "mexhost.hpp"
#include "plugin_path.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fuzz {

[[noreturn]] inline void failed_check(const char *file, int line, const char *condition,
                                      const char *format, ...) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n  ", file, line, condition);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, "\n");
  std::abort();
}

#define FUZZ_CHECK(condition, ...)                                                 \
  do {                                                                             \
    if (!(condition)) ::fuzz::failed_check(__FILE__, __LINE__, #condition, __VA_ARGS__); \
  } while (false)

using testing_support::bits;

// Equal bits, except that any NaN matches any NaN (a NaN's payload carries
// no meaning here).
inline bool same_value(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || bits(a) == bits(b);
}

inline double from_bits(uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Doubles that sit on the edges of the plug-ins' arithmetic and checks.
inline const std::vector<double> &interesting_doubles() {
  static const std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.0, 2.5, 3.0, -2.0, 0.25, 0.49999, 0.99998,
      0.4, 0.9, 0.1, 1.0 / 3.0, 2.49, 99.5, 100.5, 101.0, 299.0, 300.0, 301.0, 1000.0,
      19999.5, 20000.0, 20000.4, 20000.5, 20001.0, 100001.0, 1e-5, -1e-5, 1e-300,
      2147483647.0, 2147483647.5, 2147483648.0, -2147483648.0, -2147483648.5, -2147483649.0,
      4294967296.0, 9007199254740992.0, 9007199254740993.0, 1e15, 1e200, -1e200, 1e300,
      -1e300, DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(), 1e-310, -1e-310, 3.4028234663852886e38,
      3.5e38, 1e-45, std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::signaling_NaN(),
      from_bits(0x7ff0000000000001ULL), from_bits(0xfff8000000000001ULL)};
  return values;
}

// Reads the fuzz bytes. Runs out gracefully: past the end every read gives
// zeros, which decode to small, ordinary choices.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : fdp_(data, size) {}

  size_t remaining() { return fdp_.remaining_bytes(); }
  bool flag() { return fdp_.ConsumeBool(); }
  // One byte below `percent` percent of the time.
  bool chance(int percent) { return fdp_.ConsumeIntegralInRange<int>(0, 99) < percent; }
  int32_t in_range(int32_t lo, int32_t hi) { return fdp_.ConsumeIntegralInRange<int32_t>(lo, hi); }
  uint64_t word() { return fdp_.ConsumeIntegral<uint64_t>(); }

  // A double: one of the interesting ones, a small whole number, a small
  // number with a fraction, or any bit pattern.
  double value() {
    const int kind = fdp_.ConsumeIntegralInRange<int>(0, 9);
    if (kind <= 3) {
      const auto &table = interesting_doubles();
      return table[fdp_.ConsumeIntegralInRange<size_t>(0, table.size() - 1)];
    }
    if (kind <= 6) return static_cast<double>(fdp_.ConsumeIntegralInRange<int>(-4, 40));
    if (kind <= 8) return static_cast<double>(fdp_.ConsumeIntegralInRange<int>(-800, 800)) / 16.0;
    return from_bits(fdp_.ConsumeIntegral<uint64_t>());
  }

  // `count` doubles: read one by one, or, for long arrays (or on request),
  // drawn from a palette of a few values read from the input with a small
  // generator seeded from it, so large inputs cost few bytes.
  std::vector<double> values(size_t count) {
    std::vector<double> out(count);
    if (count <= 64 && !chance(10)) {
      for (double &v : out) v = value();
      return out;
    }
    const int palette_size = in_range(1, 8);
    std::vector<double> palette(static_cast<size_t>(palette_size));
    for (double &v : palette) v = value();
    uint64_t state = word() | 1;
    const int mode = in_range(0, 2);  // random picks, runs, or a ramp
    size_t run = 0;
    size_t pick = 0;
    for (size_t i = 0; i < count; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      if (mode == 0) {
        out[i] = palette[state % palette.size()];
      } else if (mode == 1) {
        if (run == 0) {
          pick = state % palette.size();
          run = 1 + (state >> 32) % 64;
        }
        --run;
        out[i] = palette[pick];
      } else {
        out[i] = palette[0] + static_cast<double>(i) * palette[palette.size() - 1];
      }
    }
    return out;
  }

  // A dimension: mostly small, sometimes on the edges of kernel blocks.
  int32_t dimension() {
    const int kind = in_range(0, 19);
    if (kind <= 15) return in_range(0, 6);
    if (kind <= 18) return in_range(7, 70);
    static const int32_t edges[] = {127, 128, 129, 511, 4095, 4096, 4097, 16383, 16384, 16385};
    return edges[in_range(0, 9)];
  }

 private:
  FuzzedDataProvider fdp_;
};

// One input array of any class and shape, with its values. At most
// `most` elements (large ones only rarely), except the 2^31-element array
// made with mexhost::huge, whose data is never filled.
constexpr int64_t kMaxElements = int64_t{1} << 20;

inline mexhost::Array any_array(Reader &in, int64_t most = kMaxElements) {
  const int kind = in.in_range(0, 99);
  if (kind == 0) return mexhost::huge(65536, 32768);
  std::vector<int32_t> dims;
  const int shape = in.in_range(0, 7);
  switch (shape) {
    case 0: dims = {0, 0}; break;
    case 1: dims = {1, 1}; break;
    case 2: dims = {1, in.dimension()}; break;
    case 3: dims = {in.dimension(), 1}; break;
    case 4: dims = {in.dimension(), in.dimension()}; break;
    case 5: dims = {in.dimension(), in.dimension(), in.in_range(0, 4)}; break;
    case 6: dims = {0, in.dimension()}; break;
    default: dims = {in.dimension(), 0}; break;
  }
  int64_t count = 1;
  for (int32_t d : dims) count *= d;
  if (count > most) {
    dims = {1, static_cast<int32_t>(most)};
    count = most;
  }
  const std::vector<double> data = in.values(static_cast<size_t>(count));
  const int32_t m = dims[0];
  const int32_t n = static_cast<int32_t>(count == 0 ? dims[1] : count / std::max(m, 1));
  const bool two_d = dims.size() == 2;
  const int cls = in.in_range(0, 15);
  if (cls >= 9 || !two_d) return mexhost::nd(dims, data);  // real double, most of the time
  switch (cls) {
    case 0: return mexhost::single(m, n, data);
    case 1: return mexhost::int32(m, n, data);
    case 2: return mexhost::logical(m, n, data);
    case 3: {
      std::string text;
      for (size_t i = 0; i < data.size() && i < 16; ++i)
        text.push_back(static_cast<char>('a' + static_cast<int>(bits(data[i]) % 26)));
      return mexhost::chars(text);
    }
    case 4:
    case 5: return mexhost::complex(m, n, data, in.values(data.size()));
    case 6:
    case 7: return mexhost::sparse(m, n, data);
    default: return mexhost::nd(dims, data);
  }
}

// The call's inputs, owned here.
struct Inputs {
  std::vector<mexhost::Array> owned;
  std::vector<const mxArray *> handles;
  void add(mexhost::Array a) {
    handles.push_back(a.get());
    owned.push_back(std::move(a));
  }
  size_t size() const { return handles.size(); }
  const mxArray *operator[](size_t k) const { return handles[k]; }
};

// How the call is made: the error exit, and (now and then) from which
// array creation on the host refuses.
inline mexhost::CallOptions any_options(Reader &in) {
  mexhost::CallOptions options;
  options.exit = in.flag() ? mexhost::ErrorExit::longjmp : mexhost::ErrorExit::exception;
  if (in.chance(8)) options.fail_create_at = in.in_range(0, 2);
  return options;
}

// The messages with which the host itself fails a call: each one means the
// plug-in broke the host's rules (or, for the last, left a requested output
// unassigned, which is the caller's to judge).
inline bool is_host_message(const std::string &error) {
  return error.rfind("plug-in ", 0) == 0;
}
constexpr const char *kUnassigned = "One or more output arguments not assigned during call.";

// The plug-in under test, loaded once for the whole run.
inline const mexhost::Plugin &plugin(const char *name) {
  static std::unique_ptr<mexhost::Plugin> loaded;
  if (!loaded) loaded = std::make_unique<mexhost::Plugin>(testing_support::plugin_path(name));
  return *loaded;
}

// Calls the plug-in and makes the checks every call must pass: no array is
// left behind but the outputs, a failed call returns nothing, the host had
// nothing to complain of, and the outputs are real double arrays.
inline mexhost::CallResult call(const char *name, int32_t nlhs, const Inputs &inputs,
                                const mexhost::CallOptions &options) {
  const int64_t before = mexhost::live_arrays();
  mexhost::CallResult r = plugin(name).call(nlhs, inputs.handles, options);
  FUZZ_CHECK(mexhost::live_arrays() == before + static_cast<int64_t>(r.outputs.size()),
             "%lld arrays alive after the call, %lld before, %zu outputs",
             static_cast<long long>(mexhost::live_arrays()), static_cast<long long>(before),
             r.outputs.size());
  if (r.failed) {
    FUZZ_CHECK(r.outputs.empty(), "a failed call returned %zu outputs", r.outputs.size());
    FUZZ_CHECK(!is_host_message(r.error), "the host failed the call: %s", r.error.c_str());
  }
  for (const mexhost::Array &out : r.outputs)
    FUZZ_CHECK(mexhost::class_of(out.get()) == mexhost::ClassId::dbl, "an output not double");
  return r;
}

inline std::vector<int32_t> dims_of(const mxArray *a) { return mexhost::dims(a); }

inline bool is_real_double(const mxArray *a) {
  return mxIsNumeric(a) && mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a);
}
inline int64_t element_count(const mxArray *a) {
  return static_cast<int64_t>(mxGetM(a)) * static_cast<int64_t>(mxGetN(a));
}
inline bool is_huge(const mxArray *a) { return element_count(a) > kMaxElements; }

// The values of a real double input; empty for a huge one (never read).
inline std::vector<double> values_of(const mxArray *a) {
  if (is_huge(a)) return {};
  return mexhost::values(a);
}

inline std::string shape_text(const std::vector<int32_t> &dims) {
  std::string s;
  for (size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
  return s;
}

}  // namespace fuzz

#endif  // FUZZ_SUPPORT_HPP
