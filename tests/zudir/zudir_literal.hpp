// The literal zudir: the two passes and the grid fitting written out line by
// line, in the order and precision of the documented algorithm, with no
// attention to speed. Tests compare the plug-in with it bit for bit, and the
// benchmark times it as the "literal" side.
//
// Only the numeric part is here: input class tests and host allocation are
// the plug-in's and are tested through the host. One liberty is taken so the
// reference itself is well defined: the integer part of a value is that of
// the x86 truncating conversion (cvttsd2si), INT32_MIN for NaN and for
// values outside the 32-bit range, where a plain C++ cast would be undefined.
// `defined` tells whether the run stayed inside the documented contract;
// where it did not, the plug-in is free to differ.
#ifndef TESTS_ZUDIR_LITERAL_HPP
#define TESTS_ZUDIR_LITERAL_HPP

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zudir_literal {

struct Result {
  bool failed = false;
  std::string error;
  std::vector<std::string> lines;  // console lines, without the line feed
  std::vector<double> counts;
  std::vector<double> centres;  // filled when nlhs >= 2
  // False when the run left the documented contract (an element or argument
  // that is NaN or infinite, an integer part taken of a value outside the
  // 32-bit range, a zero first width, a width correction with r < 0 and c
  // not above hi) or reached a grid without bins, where the literal code
  // fails.
  bool defined = true;
  // Working values, for tests that check the grid itself.
  double lo = 0, hi = 0, c = 0, w = 0, f = 0;
  int32_t nbins = 0;
};

// The truncating conversion of the x86 builds; INT32_MIN where the value has
// no 32-bit integer part.
inline int32_t integer_part(double t) {
  return t > -2147483649.0 && t < 2147483648.0 ? static_cast<int32_t>(t) : INT32_MIN;
}

// The same, noting when the value has no 32-bit integer part.
inline int32_t integer_part(double t, bool &defined) {
  if (!(t > -2147483649.0 && t < 2147483648.0)) defined = false;
  return integer_part(t);
}

// 32-bit signed arithmetic as the x86 builds do it, wrapping around on
// overflow, where the C++ operators are undefined; only runs outside the
// contract (an integer part of INT32_MIN) overflow.
inline int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

inline std::string format_line(const char *format, double a, double b, double c) {
  char small[512];
  const int length = std::snprintf(small, sizeof small, format, a, b, c);
  if (length < static_cast<int>(sizeof small)) return small;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), format, a, b, c);
  text.resize(static_cast<size_t>(length));
  return text;
}

// zudir on the n elements at x (n >= 1). has_v/v: the second input;
// has_c/c_arg: the third input; nlhs: the requested output count.
inline Result run(const double *x, int32_t n, bool has_v, double v, bool has_c, double c_arg,
                  int32_t nlhs) {
  Result r;

  // Extremes and mean, one pass in storage order.
  double lo = x[0];
  double hi = x[0];
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (x[i] < lo) {
        lo = x[i];
      } else if (x[i] > hi) {
        hi = x[i];
      }
    }
    sum += x[i];
  }
  const double mean = sum / n;
  if (!std::isfinite(sum)) r.defined = false;  // a NaN or infinite element, or overflow

  double c;
  if (has_c) {
    c = c_arg;
  } else {
    c = mean;
  }
  if (!std::isfinite(c) || (has_v && !std::isfinite(v))) r.defined = false;

  double w;
  double f;
  int32_t nbins;
  if (has_v && v < 0) {
    // Bin-width mode.
    w = -v;
    const double k = std::ceil((c - lo - 0.49999 * w) / w);
    f = c - k * w;
    const int32_t whole = integer_part(std::ceil((hi - f - 0.49999 * w) / w), r.defined);
    if (whole == INT32_MAX) r.defined = false;  // the + 1 would overflow
    nbins = whole == INT32_MAX ? whole : whole + 1;
  } else {
    // Bin-count mode.
    const double value = has_v ? v : 101;
    nbins = integer_part(value + 0.5, r.defined);
    if (nbins == 0) {
      r.failed = true;
      r.error = "NBINS must be greater than zero.";
      return r;
    }
    w = (hi - lo) / (wrap32(int64_t{nbins} - 1) + 0.99998);
    if (w == 0) r.defined = false;
    const int32_t k = integer_part(std::ceil((c - lo - 0.5 * w) / w), r.defined);
    if (c - k * w - 0.49999 * w > lo) {
      w = (c - lo) / (k + 0.49999);
    } else {
      const int32_t rr = wrap32(int64_t{nbins} - k - 1);
      if (hi > c + rr * w + 0.49999 * w) {
        if (rr < 0 && !(c > hi)) r.defined = false;
        w = (hi - c) / (rr + 0.49999);
      }
    }
    const double k2 = std::ceil((c - lo - 0.49999 * w) / w);
    f = c - k2 * w;
  }
  r.lo = lo;
  r.hi = hi;
  r.c = c;
  r.w = w;
  r.f = f;
  r.nbins = nbins;

  if (nbins > 20000) {
    char line[64];
    std::snprintf(line, sizeof line, "nbins: %d,  MAXBINS: %d", nbins, 20000);
    r.lines.push_back(line);
    r.failed = true;
    r.error = "Number of histo bins has exceeded maximum";
    return r;
  }
  if (nbins <= 0) {
    // No bins at all: the grid landed past the data by rounding (a centre
    // far from the data against the width); the literal code would create
    // an empty or negative-sized output and write the first centre outside.
    r.defined = false;
    return r;
  }

  r.counts.assign(static_cast<size_t>(nbins), 0.0);
  if (nlhs >= 2) {
    r.centres.assign(static_cast<size_t>(nbins), 0.0);
    if (nbins > 0) r.centres[0] = f;
    for (int32_t j = 1; j < nbins; ++j) r.centres[j] = r.centres[j - 1] + w;
  }

  for (int32_t i = 0; i < n; ++i) {
    // An element whose position has no 32-bit integer part (the grid
    // arithmetic overflowed, or the element is not finite) leaves the
    // contract.
    const int32_t j = integer_part((x[i] - f) / w + 0.5, r.defined);
    if (j >= 0 && j < nbins) {
      r.counts[j] += 1;
    } else {
      r.lines.push_back(format_line("ZUDIR warning: value %f outside of range [%f,%f]", x[i],
                                    f - 0.5 * w, f + (nbins - 0.5) * w));
    }
  }
  return r;
}

}  // namespace zudir_literal

#endif  // TESTS_ZUDIR_LITERAL_HPP
