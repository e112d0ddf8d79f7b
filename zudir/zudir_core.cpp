// zudir's grid fitting, and the choice of kernel for each pass.
#include "zudir_core.hpp"

#include <cmath>
#include <cstring>

namespace zudir {

Scan scan(simd::Isa isa, const double *x, int32_t n, bool with_sum) {
  return simd::dispatch(isa, [&](auto set) { return scan<decltype(set)::value>(x, n, with_sum); });
}

int32_t count_from(simd::Isa isa, const double *x, int32_t i, int32_t n, double f, double w,
                   int32_t nbins, counter_t *pairs) {
  return simd::dispatch(isa, [&](auto set) {
    return count_from<decltype(set)::value>(x, i, n, f, w, nbins, pairs);
  });
}

void finish_counts(double *counts, int32_t nbins) {
  for (int32_t j = 0; j < nbins; ++j) {
    uint32_t pair[2];
    std::memcpy(pair, counts + j, sizeof pair);
    const double total = static_cast<double>(static_cast<uint64_t>(pair[0]) + pair[1]);
    std::memcpy(counts + j, &total, sizeof total);
  }
}

namespace {

Grid failed(Status status, int32_t shown = 0) {
  Grid g;
  g.status = status;
  g.shown = shown;
  return g;
}

// The count printed with the bin-limit error for a whole number of bins
// above kMaxBins; a count beyond 32 bits is shown as INT32_MAX.
int32_t shown_count(double bins) {
  return bins >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(bins);
}

// Bin-count mode's count: the integer part of v + 0.5 (v >= 0, +Inf or NaN,
// which passes), with its two checks; nbins is set when both pass.
Grid bin_count(double v) {
  const double rounded = v + 0.5;
  if (rounded < 1.0) return failed(Status::no_bins);
  if (rounded >= kMaxBins + 1.0) return failed(Status::too_many_bins, shown_count(rounded));
  Grid g;
  if (rounded >= 1.0) g.nbins = static_cast<int32_t>(rounded);
  return g;
}

Grid grid(double w, double f, int32_t nbins) {
  Grid g;
  g.w = w;
  g.f = f;
  g.nbins = nbins;
  return g;
}

}  // namespace

Grid fit(const double *x, int64_t count, const Request &r) {
  const bool width_mode = r.v < 0;
  // The bin count of bin-count mode needs no data: its checks come before
  // all the checks the documented algorithm leaves to us.
  if (!width_mode) {
    const Grid bins = bin_count(r.v);
    if (bins.status != Status::ok) return bins;
  }
  if (count == 0) return failed(Status::empty);
  if (count > INT32_MAX) return failed(Status::too_many_elements);
  const auto n = static_cast<int32_t>(count);
  const Scan s = scan(simd::best(), x, n, !r.has_c);
  if (!(s.lo <= s.hi)) return failed(Status::no_finite);
  if (r.has_c && !std::isfinite(r.c)) return failed(Status::centre_not_finite);
  if (std::isnan(r.v)) return failed(Status::bins_nan);
  if (r.v == -HUGE_VAL) return failed(Status::width_infinite);
  const double c = r.has_c ? r.c : s.sum / s.finite;
  if (!std::isfinite(c)) return failed(Status::out_of_range);  // the sum overflowed
  return width_mode ? fit_width(s.lo, s.hi, c, r.v) : fit_count(s.lo, s.hi, c, r.v);
}

// Each mode is refused only where a value it computes leaves the double
// range (where the integer parts the grid needs have no value): bin-width
// mode never forms hi - lo or hi - c, bin-count mode forms hi - c only in its
// high-side correction.

Grid fit_width(double lo, double hi, double c, double v) {
  const double w = -v;
  // The centre's distance to the data, less the margin.
  const double below = c - lo - 0.49999 * w;
  if (!std::isfinite(below)) return failed(Status::out_of_range);
  const double k = std::ceil(below / w);
  // More widths from the centre to the data than a double counts: a width
  // as much too small as one giving more than 2^31 bins.
  if (!std::isfinite(k)) return failed(Status::too_many_bins, INT32_MAX);
  const double f = c - k * w;
  const double above = hi - f;
  if (!std::isfinite(f) || !std::isfinite(above)) return failed(Status::out_of_range);
  // ceil(...) + 1 in double: a whole number, exact while it matters, and
  // compared before any conversion.
  const double bins = std::ceil((above - 0.49999 * w) / w) + 1.0;
  if (bins > kMaxBins) return failed(Status::too_many_bins, shown_count(bins));
  // No bin at all: the rounding of c - k w put the grid past the data (a
  // centre far from the data against the width).
  if (!(bins >= 1.0)) return failed(Status::out_of_range);
  return grid(w, f, static_cast<int32_t>(bins));
}

Grid fit_count(double lo, double hi, double c, double v) {
  const Grid bins = bin_count(v);
  if (bins.status != Status::ok) return bins;
  const int32_t nbins = bins.nbins;
  double w = (hi - lo) / ((nbins - 1) + 0.99998);
  // All elements equal (or a span too small to divide): unit first width.
  if (w == 0) w = 1.0;
  // k is a whole number; held as a double it gives the same products and
  // sums as the 32-bit k wherever that k exists.
  double k = std::ceil((c - lo - 0.5 * w) / w);
  // With c not above hi, k >= nbins would leave no bin at or above c, and the
  // high-side correction would give a zero or negative width: put c at the
  // centre of the last bin instead, and let the low side widen the bins.
  const bool c_in_last_bin = k > nbins - 1 && !(c > hi);
  if (c_in_last_bin) k = nbins - 1;
  if (c - k * w - 0.49999 * w > lo) {
    w = (c - lo) / (k + 0.49999);
  } else {
    const double r = nbins - k - 1;
    if (hi > c + r * w + 0.49999 * w) w = (hi - c) / (r + 0.49999);
  }
  k = std::ceil((c - lo - 0.49999 * w) / w);
  if (c_in_last_bin && k > nbins - 1) k = nbins - 1;
  const double f = c - k * w;
  // A span, a centre's distance or a corrected width beyond the double range
  // leaves w or f without a finite value.
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(f)) return failed(Status::out_of_range);
  return grid(w, f, nbins);
}

}  // namespace zudir
