// zudir's arithmetic, apart from the host: the first pass over the data (its
// extremes and sum), the fitting of the bin grid, and the counting pass.
//
// Both passes are written once, in zudir_kernels.cpp, against the vector
// traits of host/include/simd, and built once per instruction set of the
// architecture (mex_kernel_library); scan<I> and count_from<I> name the
// build of one set, scan(isa, ...) and count_from(isa, ...) pick it at run
// time. Every build gives the bits of the plain loops:
//  - the extremes are the first least and the first greatest finite element
//    in storage order (which matters for the sign of a zero extreme);
//  - the sum is that of the serial loop over the finite elements in storage
//    order, starting from +0;
//  - the bin of x is the integer part of (x - f) / w + 0.5, the subtraction,
//    the division and the addition done in that order, lane by lane.
//
// The kernel units include this header, so it defines no function but the
// counting template the gateway instantiates: an inline function defined
// here would be compiled in each unit with its own instruction set, and the
// linker would keep any one of the copies.
#ifndef ZUDIR_CORE_HPP
#define ZUDIR_CORE_HPP

#include "simd/isa.hpp"

#include <cstdint>

namespace zudir {

constexpr int32_t kMaxBins = 20000;
constexpr int32_t kDefaultBins = 101;

// --- The first pass ---------------------------------------------------------

struct Scan {
  double lo;       // least finite element (+Inf when there is none)
  double hi;       // greatest finite element (-Inf when there is none)
  double sum;      // with_sum: the finite elements summed in storage order from +0
  int32_t finite;  // with_sum: how many elements are finite
};

// The extremes of the n elements at x, and with_sum their sum and count (else
// those two are 0).
template <simd::Isa I>
Scan scan(const double *x, int32_t n, bool with_sum);

Scan scan(simd::Isa isa, const double *x, int32_t n, bool with_sum);

// --- The grid ---------------------------------------------------------------

// What the fitting found: a grid, or the reason there is none (each has its
// message in the gateway).
enum class Status {
  ok,
  no_bins,            // bin-count mode with a second input below 0.5
  too_many_bins,      // more than kMaxBins; `shown` is the count printed
  empty,              // MTX without elements
  too_many_elements,  // MTX of 2^31 elements or more
  no_finite,          // no finite element in MTX
  centre_not_finite,  // BIN_CENTER NaN or infinite
  bins_nan,           // NBINS_OR_BINSIZE NaN
  width_infinite,     // NBINS_OR_BINSIZE -Inf
  out_of_range,       // the grid arithmetic leaves the double range
};

struct Grid {
  Status status = Status::ok;
  double w = 0;        // bin width
  double f = 0;        // centre of bin 0
  int32_t nbins = 0;
  int32_t shown = 0;   // the count printed with the bin-limit error (at most INT32_MAX)
};

// The inputs after the class and size checks: v is NBINS_OR_BINSIZE (101
// when absent), c is BIN_CENTER when has_c (else the mean is used).
struct Request {
  double v = kDefaultBins;
  bool has_c = false;
  double c = 0;
};

// The first pass over the count elements at x and the grid fitted to them,
// with the widest kernel this machine runs. The checks of the bin count that
// need no data come first, then those of the data and the arguments, then
// the fitting; `status` is the first that fails.
Grid fit(const double *x, int64_t count, const Request &r);

// The fitting alone, from the extremes lo <= hi (finite), the centre c
// (finite) and v (finite, not NaN): bin-width mode for v < 0, bin-count
// mode otherwise.
Grid fit_width(double lo, double hi, double c, double v);
Grid fit_count(double lo, double hi, double c, double v);

// --- The counting pass ------------------------------------------------------

// While counting, each double of the counts output holds two 32-bit counters
// (lanes in even and odd places of a line take turns, which halves the
// store-to-load chains on runs of one bin); finish_counts then turns each
// pair into its sum, as a double, in place. The host's zero fill is a pair of
// zero counters.
typedef uint32_t counter_t __attribute__((may_alias));

// Counts x[i], x[i+1], ... into the counter pairs until an element lies
// outside the bins, and returns its index (n when none does). An element is
// inside when t = (x - f) / w + 0.5 lies in (-1, nbins): exactly when the
// integer part of t is a bin index.
template <simd::Isa I>
int32_t count_from(const double *x, int32_t i, int32_t n, double f, double w, int32_t nbins,
                   counter_t *pairs);

int32_t count_from(simd::Isa isa, const double *x, int32_t i, int32_t n, double f, double w,
                   int32_t nbins, counter_t *pairs);

void finish_counts(double *counts, int32_t nbins);

// The counting pass over the n elements at x on grid g, into `counts`
// (g.nbins zeros on entry), with the widest kernel this machine runs;
// outside(x[i]) is called for each element outside the bins, in storage
// order.
template <class Outside>
void count(const Grid &g, const double *x, int32_t n, double *counts, Outside &&outside) {
  counter_t *pairs = reinterpret_cast<counter_t *>(counts);
  const simd::Isa isa = simd::best();
  int32_t i = 0;
  while ((i = count_from(isa, x, i, n, g.f, g.w, g.nbins, pairs)) < n) outside(x[i++]);
  finish_counts(counts, g.nbins);
}

}  // namespace zudir

#endif  // ZUDIR_CORE_HPP
