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
#include <string>
#include <vector>

namespace mexhost {

enum class ClassId { dbl, single, int32, logical, chr };

struct ArrayDeleter {
  void operator()(mxArray *a) const { mxDestroyArray(a); }
};
using Array = std::unique_ptr<mxArray, ArrayDeleter>;

// --- Building inputs (owned by the caller, never by a call) ---------------

// Real double m x n matrix from column-major values (zeros when `values` is
// empty). Throws std::invalid_argument when the counts do not match.
MEXAPI_MX Array real(int32_t m, int32_t n, const std::vector<double> &values = {});
MEXAPI_MX Array scalar(double value);
MEXAPI_MX Array row(std::initializer_list<double> values);
MEXAPI_MX Array column(std::initializer_list<double> values);
// Real double array of any dimensions (trailing dimensions are kept).
MEXAPI_MX Array nd(const std::vector<int32_t> &dims, const std::vector<double> &values = {});
// Complex double m x n matrix.
MEXAPI_MX Array complex(int32_t m, int32_t n, const std::vector<double> &re,
                            const std::vector<double> &im);
// Sparse double m x n matrix from column-major full values; only nonzeros
// are stored, and mxGetPr returns those.
MEXAPI_MX Array sparse(int32_t m, int32_t n, const std::vector<double> &values);
// Other classes, m x n, from column-major values converted to the class.
MEXAPI_MX Array single(int32_t m, int32_t n, const std::vector<double> &values);
MEXAPI_MX Array int32(int32_t m, int32_t n, const std::vector<double> &values);
MEXAPI_MX Array logical(int32_t m, int32_t n, const std::vector<double> &values);
MEXAPI_MX Array chars(const std::string &text);
// A real double m x n matrix whose data is reserved lazily, for inputs too
// large to fill (its elements read as zero).
MEXAPI_MX Array huge(int32_t m, int32_t n);

// --- Reading arrays -------------------------------------------------------

MEXAPI_MX ClassId class_of(const mxArray *a);
MEXAPI_MX std::vector<int32_t> dims(const mxArray *a);
// The real part of a double array, column-major.
MEXAPI_MX std::vector<double> values(const mxArray *a);
// Number of arrays alive in this process (inputs, outputs and strays).
MEXAPI_MX int64_t live_arrays();

// --- Calling a plug-in ----------------------------------------------------

// How mexErrMsgTxt leaves the plug-in: by a C++ exception that unwinds its
// frames, or by longjmp without unwinding (as some hosts do).
enum class ErrorExit { exception, longjmp };

struct CallOptions {
  ErrorExit exit = ErrorExit::exception;
  // When >= 0, the host's array constructors return null from the call's
  // (fail_create_at + 1)-th construction on, to test allocation failures.
  int fail_create_at = -1;
};

struct CallResult {
  bool failed = false;
  std::string error;               // the error text when failed
  std::vector<std::string> lines;  // console output split at line feeds
  std::string console;             // console output as printed
  std::vector<Array> outputs;      // the returned outputs, in slot order
};

class MEXAPI_MEX Plugin {
 public:
  // Opens the plug-in file at `path` and resolves its mexFunction; throws
  // std::runtime_error when either fails.
  explicit Plugin(const std::string &path);
  ~Plugin();
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  const std::string &path() const { return path_; }

  // Calls mexFunction with nlhs requested outputs and the inputs given.
  // The host offers max(nlhs, 1) output slots, as MATLAB does.
  CallResult call(int32_t nlhs, const std::vector<const mxArray *> &inputs,
                  const CallOptions &options = {}) const;

 private:
  std::string path_;
  void *handle_ = nullptr;
  void *entry_ = nullptr;
};

}  // namespace mexhost

#endif  // MEXHOST_HPP
