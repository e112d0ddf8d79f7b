// libmx: the array side of the embedded host.
#include "context.hpp"
#include "mexapi.h"
#include "mexhost.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

using mexhost::ClassId;
using mexhost::detail::Failure;

namespace {
// Where an array's data lives: the heap, an anonymous mapping, or (huge
// arrays on Windows) address space reserved but never committed.
enum class Storage { heap, mapped, reserved };
}  // namespace

struct mxArray_tag {
  ClassId cls = ClassId::dbl;
  bool is_complex = false;
  bool is_sparse = false;
  std::vector<int32_t> dims;
  void *re = nullptr;  // element data, or a sparse array's nonzeros
  void *im = nullptr;
  size_t bytes = 0;                  // size of each of re and im
  Storage storage = Storage::heap;   // where re and im live
  std::vector<int32_t> sparse_rows;    // row of each nonzero
  std::vector<int32_t> sparse_starts;  // first nonzero of each column, n + 1
};

namespace {

std::atomic<int64_t> g_live{0};
thread_local mexhost::detail::CallContext *t_context = nullptr;

// Data blocks this large are mapped lazily rather than zero-filled.
constexpr size_t kMapThreshold = size_t{64} << 20;

size_t element_size(ClassId cls) {
  switch (cls) {
    case ClassId::dbl:
      return 8;
    case ClassId::single:
    case ClassId::int32:
      return 4;
    case ClassId::chr:
      return 2;
    case ClassId::logical:
      return 1;
  }
  return 8;
}

// The size of `count` elements of `size` bytes; false when it overflows.
bool byte_count(size_t count, size_t size, size_t &bytes) {
  if (size != 0 && count > SIZE_MAX / size) return false;
  bytes = count * size;
  return true;
}

void *allocate_zeroed(size_t bytes, Storage &storage) {
  storage = Storage::heap;
  if (bytes == 0) return nullptr;
#if !defined(_WIN32)
  if (bytes >= kMapThreshold) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    storage = Storage::mapped;
    return p;
  }
#endif
  return std::calloc(1, bytes);
}

// Data for a huge array: mapped lazily on Linux. Windows cannot commit
// tens of GiB lazily, so there the address range is only reserved (a token
// block when the range does not fit the address space).
void *allocate_huge(size_t count, size_t size, size_t &bytes, Storage &storage) {
#if defined(_WIN32)
  constexpr size_t kToken = size_t{64} << 10;
  if (!byte_count(count, size, bytes)) bytes = kToken;
  storage = Storage::reserved;
  void *p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  if (p == nullptr && bytes != kToken) {
    bytes = kToken;
    p = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  }
  return p;
#else
  if (!byte_count(count, size, bytes)) return nullptr;
  return allocate_zeroed(bytes, storage);
#endif
}

void release(void *p, size_t bytes, Storage storage) {
  if (p == nullptr) return;
  switch (storage) {
    case Storage::mapped:
#if !defined(_WIN32)
      munmap(p, bytes);
#endif
      return;
    case Storage::reserved:
#if defined(_WIN32)
      VirtualFree(p, 0, MEM_RELEASE);
#endif
      return;
    case Storage::heap:
      break;
  }
  (void)bytes;
  std::free(p);
}

int64_t trailing_product(const std::vector<int32_t> &dims) {
  int64_t n = 1;
  for (size_t i = 1; i < dims.size(); ++i) n *= dims[i];
  return n;
}

// Makes an array with zeroed storage (or, when `huge`, storage reserved as
// allocate_huge does); null when the storage cannot be had. Throws
// std::invalid_argument on impossible dimensions.
mxArray *make(ClassId cls, std::vector<int32_t> dims, bool is_complex,
              size_t stored_elements, bool huge = false) {
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
  if (dims.size() < 2) dims.resize(2, 1);
  for (int32_t d : dims)
    if (d < 0) throw std::invalid_argument("negative dimension");
  if (trailing_product(dims) > INT32_MAX)
    throw std::invalid_argument("column count beyond 32 bits");
  auto *a = new (std::nothrow) mxArray_tag;
  if (a == nullptr) return nullptr;
  a->cls = cls;
  a->is_complex = is_complex;
  a->dims = std::move(dims);
  if (huge && stored_elements != 0) {
    a->re = allocate_huge(stored_elements, element_size(cls), a->bytes, a->storage);
    if (a->re == nullptr) {
      delete a;
      return nullptr;
    }
    ++g_live;
    return a;
  }
  if (!byte_count(stored_elements, element_size(cls), a->bytes)) {
    delete a;
    return nullptr;
  }
  Storage storage_im = Storage::heap;
  a->re = allocate_zeroed(a->bytes, a->storage);
  if (is_complex) a->im = allocate_zeroed(a->bytes, storage_im);
  if (a->bytes != 0 && (a->re == nullptr || (is_complex && a->im == nullptr))) {
    release(a->re, a->bytes, a->storage);
    release(a->im, a->bytes, storage_im);
    delete a;
    return nullptr;
  }
  ++g_live;
  return a;
}

// a * b for element counts; std::bad_alloc when it does not fit a size_t
// (32-bit builds).
size_t product(size_t a, size_t b) {
  if (b != 0 && a > SIZE_MAX / b) throw std::bad_alloc();
  return a * b;
}

size_t full_count(const std::vector<int32_t> &dims) {
  size_t n = 1;
  for (int32_t d : dims) {
    if (d < 0) throw std::invalid_argument("negative dimension");
    n = product(n, static_cast<size_t>(d));
  }
  return n;
}

void check_count(size_t expected, size_t given) {
  if (given != expected)
    throw std::invalid_argument("value count does not match the dimensions");
}

// An element of an integer class from a double: truncated toward zero within
// the class's range, saturated beyond it, NaN as 0 (a plain conversion of
// such values is undefined).
template <class Int>
Int to_integer(double v) {
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (v != v) return 0;
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

mexhost::Array make_input(ClassId cls, std::vector<int32_t> dims,
                          const std::vector<double> &values) {
  const size_t count = full_count(dims);
  if (!values.empty()) check_count(count, values.size());
  mexhost::Array out(make(cls, std::move(dims), false, count));
  if (!out) throw std::bad_alloc();
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    switch (cls) {
      case ClassId::dbl:
        static_cast<double *>(out->re)[i] = v;
        break;
      case ClassId::single:
        static_cast<float *>(out->re)[i] = static_cast<float>(v);
        break;
      case ClassId::int32:
        static_cast<int32_t *>(out->re)[i] = to_integer<int32_t>(v);
        break;
      case ClassId::logical:
        static_cast<uint8_t *>(out->re)[i] = v != 0 ? 1 : 0;
        break;
      case ClassId::chr:
        static_cast<uint16_t *>(out->re)[i] = to_integer<uint16_t>(v);
        break;
    }
  }
  return out;
}

// Creation of an output during a call: counted, possibly failed on request,
// and registered so the host can free what the call leaves behind.
mxArray *create_in_call(int32_t m, int32_t n, bool is_complex) {
  if (m < 0 || n < 0) return nullptr;
  mexhost::detail::CallContext *ctx = t_context;
  if (ctx != nullptr) {
    const int index = ctx->creations++;
    if (ctx->fail_create_at >= 0 && index >= ctx->fail_create_at) return nullptr;
    // Reserve the registry slot first, so registering cannot fail later.
    try {
      ctx->created.reserve(ctx->created.size() + 1);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
  }
  mxArray *a = nullptr;
  try {
    a = make(ClassId::dbl, {m, n}, is_complex,
             product(static_cast<size_t>(m), static_cast<size_t>(n)));
  } catch (const std::exception &) {
    return nullptr;
  }
  if (a != nullptr && ctx != nullptr) ctx->created.push_back(a);
  return a;
}

double element_as_double(const mxArray *a, size_t i) {
  switch (a->cls) {
    case ClassId::dbl:
      return static_cast<const double *>(a->re)[i];
    case ClassId::single:
      return static_cast<const float *>(a->re)[i];
    case ClassId::int32:
      return static_cast<const int32_t *>(a->re)[i];
    case ClassId::logical:
      return static_cast<const uint8_t *>(a->re)[i];
    case ClassId::chr:
      return static_cast<const uint16_t *>(a->re)[i];
  }
  return 0.0;
}

}  // namespace

namespace mexhost::detail {
CallContext *current_context() { return t_context; }
void set_current_context(CallContext *context) { t_context = context; }
}  // namespace mexhost::detail

extern "C" {

double *mxGetPr(const mxArray *a) { return static_cast<double *>(a->re); }

int32_t mxGetM(const mxArray *a) { return a->dims[0]; }

int32_t mxGetN(const mxArray *a) {
  return static_cast<int32_t>(trailing_product(a->dims));
}

int32_t mxGetNumberOfDimensions_700(const mxArray *a) {
  return static_cast<int32_t>(a->dims.size());
}

double mxGetScalar(const mxArray *a) {
  if (a->is_sparse) {
    const bool first_stored =
        a->sparse_starts.size() > 1 && a->sparse_starts[1] > 0 && a->sparse_rows[0] == 0;
    return first_stored ? static_cast<const double *>(a->re)[0] : 0.0;
  }
  if (a->re == nullptr) return 0.0;
  return element_as_double(a, 0);
}

bool mxIsNumeric(const mxArray *a) {
  return a->cls == ClassId::dbl || a->cls == ClassId::single || a->cls == ClassId::int32;
}

bool mxIsDouble(const mxArray *a) { return a->cls == ClassId::dbl; }

bool mxIsSparse(const mxArray *a) { return a->is_sparse; }

bool mxIsComplex(const mxArray *a) { return a->is_complex; }

mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n, mxComplexity flag) {
  if (flag != mxREAL && flag != mxCOMPLEX) return nullptr;
  return create_in_call(m, n, flag == mxCOMPLEX);
}

mxArray *mxCreateDoubleScalar(double value) {
  mxArray *a = create_in_call(1, 1, false);
  if (a != nullptr) *static_cast<double *>(a->re) = value;
  return a;
}

void mxDestroyArray(mxArray *a) {
  if (a == nullptr) return;
  if (mexhost::detail::CallContext *ctx = t_context) {
    auto &c = ctx->created;
    c.erase(std::remove(c.begin(), c.end(), a), c.end());
  }
  release(a->re, a->bytes, a->storage);
  release(a->im, a->bytes, a->storage);
  delete a;
  --g_live;
}

}  // extern "C"

namespace {

// Runs `build` and hands back its array; null, with `failure` filled in, when
// it throws or makes nothing.
template <class Build>
mxArray *guarded(Failure &failure, Build &&build) {
  try {
    mexhost::Array out = build();
    if (!out) throw std::bad_alloc();
    return out.release();
  } catch (const std::invalid_argument &e) {
    failure = {Failure::Kind::invalid_argument, e.what()};
  } catch (const std::bad_alloc &) {
    failure = {Failure::Kind::bad_alloc, {}};
  } catch (const std::exception &e) {
    failure = {Failure::Kind::runtime_error, e.what()};
  }
  return nullptr;
}

template <class Read>
bool guarded_read(Failure &failure, Read &&read) {
  try {
    read();
    return true;
  } catch (const std::invalid_argument &e) {
    failure = {Failure::Kind::invalid_argument, e.what()};
  } catch (const std::bad_alloc &) {
    failure = {Failure::Kind::bad_alloc, {}};
  } catch (const std::exception &e) {
    failure = {Failure::Kind::runtime_error, e.what()};
  }
  return false;
}

}  // namespace

namespace mexhost {
namespace detail {

mxArray *make_array(ClassId cls, const std::vector<int32_t> &dims,
                    const std::vector<double> &values, Failure &failure) {
  return guarded(failure, [&] { return make_input(cls, dims, values); });
}

mxArray *make_complex(int32_t m, int32_t n, const std::vector<double> &re,
                      const std::vector<double> &im, Failure &failure) {
  return guarded(failure, [&] {
    const size_t count = full_count({m, n});
    check_count(count, re.size());
    check_count(count, im.size());
    Array out(make(ClassId::dbl, {m, n}, true, count));
    if (out && count != 0) {
      std::memcpy(out->re, re.data(), count * sizeof(double));
      std::memcpy(out->im, im.data(), count * sizeof(double));
    }
    return out;
  });
}

mxArray *make_sparse(int32_t m, int32_t n, const std::vector<double> &values,
                     Failure &failure) {
  return guarded(failure, [&] {
    const size_t count = full_count({m, n});
    check_count(count, values.size());
    std::vector<double> nonzeros;
    std::vector<int32_t> rows;
    std::vector<int32_t> starts{0};
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < m; ++i) {
        const double v = values[static_cast<size_t>(i) + static_cast<size_t>(j) * m];
        if (v != 0.0) {
          nonzeros.push_back(v);
          rows.push_back(i);
        }
      }
      starts.push_back(static_cast<int32_t>(nonzeros.size()));
    }
    // Room for at least one nonzero, as hosts allocate; never the full count.
    Array out(make(ClassId::dbl, {m, n}, false, std::max<size_t>(nonzeros.size(), 1)));
    if (!out) return out;
    out->is_sparse = true;
    if (!nonzeros.empty())
      std::memcpy(out->re, nonzeros.data(), nonzeros.size() * sizeof(double));
    out->sparse_rows = std::move(rows);
    out->sparse_starts = std::move(starts);
    return out;
  });
}

mxArray *make_huge(int32_t m, int32_t n, Failure &failure) {
  return guarded(failure, [&] {
    if (m < 0 || n < 0) throw std::invalid_argument("negative dimension");
    // On 32-bit builds the count itself may not fit a size_t; allocate_huge
    // then reserves its token block.
    const auto rows = static_cast<size_t>(m), columns = static_cast<size_t>(n);
    const bool fits = columns == 0 || rows <= SIZE_MAX / columns;
    return Array(make(ClassId::dbl, {m, n}, false, fits ? rows * columns : SIZE_MAX, true));
  });
}

bool read_dims(const mxArray *a, std::vector<int32_t> &out, Failure &failure) {
  return guarded_read(failure, [&] { out = a->dims; });
}

bool read_values(const mxArray *a, std::vector<double> &out, Failure &failure) {
  return guarded_read(failure, [&] {
    if (a->cls != ClassId::dbl) throw std::invalid_argument("not a double array");
    if (a->storage == Storage::reserved)
      throw std::invalid_argument("the data of a huge array cannot be read here");
    if (a->is_sparse) {
      const int32_t m = a->dims[0];
      const int32_t n = mxGetN(a);
      out.assign(static_cast<size_t>(m) * static_cast<size_t>(n), 0.0);
      const auto *nz = static_cast<const double *>(a->re);
      for (int32_t j = 0; j < n; ++j)
        for (int32_t k = a->sparse_starts[j]; k < a->sparse_starts[j + 1]; ++k)
          out[static_cast<size_t>(a->sparse_rows[k]) + static_cast<size_t>(j) * m] = nz[k];
      return;
    }
    const size_t count = a->bytes / sizeof(double);
    const auto *p = static_cast<const double *>(a->re);
    out.assign(p, p + count);
  });
}

}  // namespace detail

ClassId class_of(const mxArray *a) { return a->cls; }

int64_t live_arrays() { return g_live.load(); }

}  // namespace mexhost
