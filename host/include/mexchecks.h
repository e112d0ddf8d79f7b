/*
 * Input checks shared by the plug-ins.
 *
 * The class test: numeric, double, not sparse, not complex, asked of the host
 * in that order and stopping at the first failure. The scalar test: the class
 * test, then exactly one element. Callers report their own messages.
 */
#ifndef MEXCHECKS_H
#define MEXCHECKS_H

#include "mexapi.h"

#include <stdint.h>

#ifdef __cplusplus
namespace mexchecks {

/* True when `a` is a real, full, double numeric array. */
inline bool is_real_double(const mxArray *a) {
  return mxIsNumeric(a) && mxIsDouble(a) && !mxIsSparse(a) && !mxIsComplex(a);
}

/* Element count as rows times columns, formed without overflow. */
inline int64_t element_count(const mxArray *a) {
  return static_cast<int64_t>(mxGetM(a)) * static_cast<int64_t>(mxGetN(a));
}

/* True when a count fits the 32-bit signed counts of the plug-ins. */
inline bool fits_int32(int64_t count) {
  return count >= 0 && count <= INT32_MAX;
}

enum class Scalar { ok, bad_class, bad_size };

/* The scalar test: the class test first, then the element count. */
inline Scalar scalar_test(const mxArray *a) {
  if (!is_real_double(a)) return Scalar::bad_class;
  if (element_count(a) != 1) return Scalar::bad_size;
  return Scalar::ok;
}

}  // namespace mexchecks
#endif /* __cplusplus */

#endif /* MEXCHECKS_H */
