// The embedded host: builds arrays, loads a plug-in by path and calls it as
// MATLAB would, capturing its outputs, its error text and its console lines.
//
// Strict on purpose: new matrices are zero-filled, an empty array has a null
// data pointer, a sparse array's data holds only its nonzeros, arrays a call
// created but did not return are freed when the call ends, every array the
// call created is freed when it fails, and a write into an output slot past
// the ones the host offered fails the call.
#ifndef MEXHOST_HPP
#define MEXHOST_HPP

#include "mexapi.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace mexhost {

enum class ClassId { dbl, single, int32, logical, chr };

struct ArrayDeleter {
  void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// Whether a C++ exception thrown in one module (executable or DLL) can unwind
// through another. Not on Windows i386: MinGW-w64 gives every module linked
// with a static libgcc (each plug-in, and so the host and the tests as well)
// its own DWARF-2 unwinder, which knows that module's frames only, so an
// exception cannot pass into or through another module. Windows x86-64
// unwinds through the system's tables, Linux through one shared unwinder.
#if defined(_WIN32) && defined(__i386__)
inline constexpr bool kExceptionsCrossModules = false;
#else
inline constexpr bool kExceptionsCrossModules = true;
#endif

// Whether the elements of a huge() array can be read (as zeros). On Windows
// its data is reserved address space only, which faults when read.
#if defined(_WIN32)
inline constexpr bool kHugeArraysReadable = false;
#else
inline constexpr bool kHugeArraysReadable = true;
#endif

namespace detail {

// What an exported function of the embedded host failed with. Those
// functions catch their own exceptions and return this instead, and the
// inline functions of this header throw it again in the caller's module, so
// no exception has to leave the host libraries (see kExceptionsCrossModules).
struct Failure {
  enum class Kind { invalid_argument, bad_alloc, runtime_error };
  Kind kind = Kind::bad_alloc;
  std::string what;
};

[[noreturn]] inline void raise(const Failure &failure) {
  switch (failure.kind) {
    case Failure::Kind::invalid_argument:
      throw std::invalid_argument(failure.what);
    case Failure::Kind::runtime_error:
      throw std::runtime_error(failure.what);
    case Failure::Kind::bad_alloc:
      break;
  }
  throw std::bad_alloc();
}

inline Array adopt(mxArray *a, const Failure &failure) {
  if (a == nullptr) raise(failure);
  return Array(a);
}

// Each returns the new array, or null with `failure` filled in.
MEXAPI_MX mxArray *make_array(ClassId cls, const std::vector<int32_t> &dims,
                              const std::vector<double> &values, Failure &failure);
MEXAPI_MX mxArray *make_complex(int32_t m, int32_t n, const std::vector<double> &re,
                                const std::vector<double> &im, Failure &failure);
MEXAPI_MX mxArray *make_sparse(int32_t m, int32_t n, const std::vector<double> &values,
                               Failure &failure);
MEXAPI_MX mxArray *make_huge(int32_t m, int32_t n, Failure &failure);
// Each returns false with `failure` filled in when it cannot answer.
MEXAPI_MX bool read_dims(const mxArray *a, std::vector<int32_t> &out, Failure &failure);
MEXAPI_MX bool read_values(const mxArray *a, std::vector<double> &out, Failure &failure);

}  // namespace detail

// --- Building inputs (owned by the caller, never by a call) ---------------

// Real double m x n matrix from column-major values (zeros when `values` is
// empty). Throws std::invalid_argument when the counts do not match.
inline Array real(int32_t m, int32_t n, const std::vector<double> &values = {}) {
  detail::Failure failure;
  return detail::adopt(detail::make_array(ClassId::dbl, {m, n}, values, failure), failure);
}
inline Array scalar(double value) { return real(1, 1, {value}); }
inline Array row(std::initializer_list<double> values) {
  return real(1, static_cast<int32_t>(values.size()), values);
}
inline Array column(std::initializer_list<double> values) {
  return real(static_cast<int32_t>(values.size()), 1, values);
}
// Real double array of any dimensions (trailing dimensions are kept).
inline Array nd(const std::vector<int32_t> &dims, const std::vector<double> &values = {}) {
  detail::Failure failure;
  return detail::adopt(detail::make_array(ClassId::dbl, dims, values, failure), failure);
}
// Complex double m x n matrix.
inline Array complex(int32_t m, int32_t n, const std::vector<double> &re,
                     const std::vector<double> &im) {
  detail::Failure failure;
  return detail::adopt(detail::make_complex(m, n, re, im, failure), failure);
}
// Sparse double m x n matrix from column-major full values; only nonzeros
// are stored, and mxGetPr returns those.
inline Array sparse(int32_t m, int32_t n, const std::vector<double> &values) {
  detail::Failure failure;
  return detail::adopt(detail::make_sparse(m, n, values, failure), failure);
}
// Other classes, m x n, from column-major values converted to the class.
inline Array single(int32_t m, int32_t n, const std::vector<double> &values) {
  detail::Failure failure;
  return detail::adopt(detail::make_array(ClassId::single, {m, n}, values, failure), failure);
}
inline Array int32(int32_t m, int32_t n, const std::vector<double> &values) {
  detail::Failure failure;
  return detail::adopt(detail::make_array(ClassId::int32, {m, n}, values, failure), failure);
}
inline Array logical(int32_t m, int32_t n, const std::vector<double> &values) {
  detail::Failure failure;
  return detail::adopt(detail::make_array(ClassId::logical, {m, n}, values, failure), failure);
}
inline Array chars(const std::string &text) {
  const std::vector<double> codes(text.begin(), text.end());
  detail::Failure failure;
  return detail::adopt(
      detail::make_array(ClassId::chr, {1, static_cast<int32_t>(text.size())}, codes, failure),
      failure);
}
// A real double m x n matrix whose data is reserved lazily, for inputs too
// large to fill, such as 2^31 elements: for size checks. Its elements read as
// zero where kHugeArraysReadable; elsewhere reading them faults. On 32-bit
// builds the data cannot even be addressed, and only a token block is
// reserved.
inline Array huge(int32_t m, int32_t n) {
  detail::Failure failure;
  return detail::adopt(detail::make_huge(m, n, failure), failure);
}

// --- Reading arrays -------------------------------------------------------

MEXAPI_MX ClassId class_of(const mxArray *a);
inline std::vector<int32_t> dims(const mxArray *a) {
  std::vector<int32_t> out;
  detail::Failure failure;
  if (!detail::read_dims(a, out, failure)) detail::raise(failure);
  return out;
}
// The real part of a double array, column-major.
inline std::vector<double> values(const mxArray *a) {
  std::vector<double> out;
  detail::Failure failure;
  if (!detail::read_values(a, out, failure)) detail::raise(failure);
  return out;
}
// Number of arrays alive in this process (inputs, outputs and strays).
MEXAPI_MX int64_t live_arrays();

// --- Calling a plug-in ----------------------------------------------------

// How mexErrMsgTxt leaves the plug-in: by a C++ exception that unwinds its
// frames, or by longjmp without unwinding (as some hosts do). Where
// exceptions cannot cross modules (kExceptionsCrossModules), the exception
// exit could only end the process, so the host leaves by longjmp instead;
// effective_exit tells which exit a call will take.
enum class ErrorExit { exception, longjmp };

inline constexpr ErrorExit effective_exit(ErrorExit requested) {
  return kExceptionsCrossModules ? requested : ErrorExit::longjmp;
}

// The stack pointer at the call of mexFunction. An ABI promises a plug-in
// only that it is a multiple of kStackAlignment there (16 bytes on x86-64
// and aarch64, 4 on Windows i386); a plug-in that takes more for granted,
// such as a 32- or 64-byte aligned slot for a spilled vector, works in one
// host and faults in another, or in one call out of two. The host can place
// the stack pointer at every offset the ABI allows modulo
// kStackPhaseModulus bytes, where kStackPhases (x86-64, i386, aarch64).
#if defined(_WIN32) && defined(__i386__)
inline constexpr int kStackAlignment = 4;
#else
inline constexpr int kStackAlignment = 16;
#endif
inline constexpr int kStackPhaseModulus = 64;
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
inline constexpr bool kStackPhases = true;
#else
inline constexpr bool kStackPhases = false;
#endif
// CallOptions::stack_phase: wherever the host's own frames leave the stack
// pointer, unless the environment variable MEXHOST_STACK_PHASE names a phase
// (so that a test runner can run a whole program at one phase).
inline constexpr int kHostStackPhase = -1;

struct CallOptions {
  ErrorExit exit = effective_exit(ErrorExit::exception);
  // When >= 0, the host's array constructors return null from the call's
  // (fail_create_at + 1)-th construction on, to test allocation failures.
  int fail_create_at = -1;
  // Where the stack pointer stands at the call of mexFunction, in bytes
  // modulo kStackPhaseModulus: a multiple of kStackAlignment below it, or
  // kHostStackPhase. Anything else fails the call with
  // std::invalid_argument, as does a phase where !kStackPhases.
  int stack_phase = kHostStackPhase;
};

struct CallResult {
  bool failed = false;
  std::string error;               // the error text when failed
  std::vector<std::string> lines;  // console output split at line feeds
  std::string console;             // console output as printed
  std::vector<Array> outputs;      // the returned outputs, in slot order
};

namespace detail {
// Loads the plug-in file and resolves its mexFunction.
MEXAPI_MEX bool open_plugin(const std::string &path, void *&handle, void *&entry,
                            Failure &failure);
MEXAPI_MEX void close_plugin(void *handle);
// Runs one call of the entry; fills `result`.
MEXAPI_MEX bool call_plugin(void *entry, int32_t nlhs,
                            const std::vector<const mxArray *> &inputs,
                            const CallOptions &options, CallResult &result,
                            Failure &failure);
}  // namespace detail

class Plugin {
 public:
  // Opens the plug-in file at `path` and resolves its mexFunction; throws
  // std::runtime_error when either fails.
  explicit Plugin(const std::string &path) : path_(path) {
    detail::Failure failure;
    if (!detail::open_plugin(path_, handle_, entry_, failure)) detail::raise(failure);
  }
  ~Plugin() { detail::close_plugin(handle_); }
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  const std::string &path() const { return path_; }

  // Calls mexFunction with nlhs requested outputs and the inputs given.
  // The host offers max(nlhs, 1) output slots, as MATLAB does. Throws
  // std::invalid_argument for a negative nlhs or a stack phase it cannot
  // take.
  CallResult call(int32_t nlhs, const std::vector<const mxArray *> &inputs,
                  const CallOptions &options = {}) const {
    CallResult result;
    detail::Failure failure;
    if (!detail::call_plugin(entry_, nlhs, inputs, options, result, failure))
      detail::raise(failure);
    return result;
  }

 private:
  std::string path_;
  void *handle_ = nullptr;
  void *entry_ = nullptr;
};

}  // namespace mexhost

#endif  // MEXHOST_HPP
