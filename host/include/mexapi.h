/*
 * The MEX host interface the plug-ins compile against.
 *
 * Every count that crosses this interface (rows, columns, dimensions, the
 * requested output count and the input count) is a 32-bit signed integer.
 * Sources may use the plain names mxCreateDoubleMatrix and
 * mxGetNumberOfDimensions; the object files import the versioned names
 * mxCreateDoubleMatrix_700 and mxGetNumberOfDimensions_700, which is what
 * libmx exports.
 *
 * Built with MEXAPI_USE_OCTAVE defined (GNU Octave), or by MATLAB's mex
 * command (which defines MATLAB_MEX_FILE), this header defers to the host's
 * own mex.h instead, so the same plug-in sources build for either host.
 */
#ifndef MEXAPI_H
#define MEXAPI_H

#if defined(MEXAPI_USE_OCTAVE) || defined(MATLAB_MEX_FILE)
/* Plug-ins are built with hidden symbols (-fvisibility=hidden): the host's
   declarations, mexFunction among them, keep the default visibility. */
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility push(default)
#endif
#include <mex.h>
#if defined(__GNUC__) && !defined(_WIN32)
#pragma GCC visibility pop
#endif
#else

#include <stdbool.h>
#include <stdint.h>

/* MEXAPI_MX marks what libmx exports, MEXAPI_MEX what libmex exports. */
#if defined(_WIN32)
#if defined(MEXAPI_BUILDING_LIBMX)
#define MEXAPI_MX __declspec(dllexport)
#else
#define MEXAPI_MX __declspec(dllimport)
#endif
#if defined(MEXAPI_BUILDING_LIBMEX)
#define MEXAPI_MEX __declspec(dllexport)
#else
#define MEXAPI_MEX __declspec(dllimport)
#endif
#define MEXAPI_ENTRY __declspec(dllexport)
#else
#define MEXAPI_MX __attribute__((visibility("default")))
#define MEXAPI_MEX __attribute__((visibility("default")))
#define MEXAPI_ENTRY __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#define MEXAPI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define MEXAPI_NORETURN __attribute__((noreturn))
#else
#define MEXAPI_PRINTF(f, a)
#define MEXAPI_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle to a host array. */
typedef struct mxArray_tag mxArray;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* The plug-in's one export. Output k goes into plhs[k]. */
MEXAPI_ENTRY void mexFunction(int32_t nlhs, mxArray *plhs[], int32_t nrhs,
                              const mxArray *prhs[]);

/* libmx: array queries. */
MEXAPI_MX double *mxGetPr(const mxArray *a);
MEXAPI_MX int32_t mxGetM(const mxArray *a);
MEXAPI_MX int32_t mxGetN(const mxArray *a);
MEXAPI_MX int32_t mxGetNumberOfDimensions_700(const mxArray *a);
MEXAPI_MX double mxGetScalar(const mxArray *a);
MEXAPI_MX bool mxIsNumeric(const mxArray *a);
MEXAPI_MX bool mxIsDouble(const mxArray *a);
MEXAPI_MX bool mxIsSparse(const mxArray *a);
MEXAPI_MX bool mxIsComplex(const mxArray *a);

/* libmx: constructors. New matrices are zero-filled; null on failure. */
MEXAPI_MX mxArray *mxCreateDoubleMatrix_700(int32_t m, int32_t n,
                                                mxComplexity flag);
MEXAPI_MX mxArray *mxCreateDoubleScalar(double value);
MEXAPI_MX void mxDestroyArray(mxArray *a);

/* libmex: errors and console. mexErrMsgTxt does not return. */
MEXAPI_MEX MEXAPI_NORETURN void mexErrMsgTxt(const char *text);
MEXAPI_MEX MEXAPI_PRINTF(1, 2) int mexPrintf(const char *format, ...);

#ifdef __cplusplus
}
#endif

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700
#define mxGetNumberOfDimensions mxGetNumberOfDimensions_700

#endif /* host headers */
#endif /* MEXAPI_H */
