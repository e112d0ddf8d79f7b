// Points and centres built to break a filter of candidate centres: large
// common offsets, points on or one ulp off the midpoint of two centres,
// duplicate and nearly duplicate centres, huge and tiny magnitudes, NaN and
// infinities. Shared by the differential tests and the fuzz target.
#ifndef TESTS_CENTROIDPASS_HOSTILE_DATA_HPP
#define TESTS_CENTROIDPASS_HOSTILE_DATA_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace hostile {

enum class Kind {
  clusters,    // points around centres, some centres repeated
  offset,      // the same, 1e8 added to every value
  midpoints,   // points on the midpoint of two centres, some nudged by an ulp
  duplicates,  // centres in groups of copies, some one ulp apart
  huge,        // clusters scaled to 1e150 .. 1e160 (distances overflow)
  tiny,        // clusters scaled to 1e-160, and subnormal values
  specials     // clusters with NaN, +-Inf and 1e300 here and there
};
constexpr Kind kKinds[] = {Kind::clusters, Kind::offset, Kind::midpoints, Kind::duplicates,
                           Kind::huge,     Kind::tiny,   Kind::specials};

inline const char *name(Kind kind) {
  switch (kind) {
    case Kind::clusters:
      return "clusters";
    case Kind::offset:
      return "offset";
    case Kind::midpoints:
      return "midpoints";
    case Kind::duplicates:
      return "duplicates";
    case Kind::huge:
      return "huge";
    case Kind::tiny:
      return "tiny";
    case Kind::specials:
      return "specials";
  }
  return "?";
}

struct Data {
  int32_t d = 0, n = 0, k = 0;
  std::vector<double> X, CX;  // d x n and d x k, column-major
};

inline Data make(Kind kind, int32_t d, int32_t n, int32_t k, uint64_t seed) {
  Data data;
  data.d = d;
  data.n = n;
  data.k = k;
  data.X.assign(static_cast<std::size_t>(d) * n, 0.0);
  data.CX.assign(static_cast<std::size_t>(d) * k, 0.0);
  if (d == 0) return data;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> where(-1.0, 1.0);
  std::normal_distribution<double> spread(0.0, 0.1);
  auto pick = [&](int32_t count) { return static_cast<int32_t>(rng() % static_cast<uint64_t>(count)); };
  auto centre = [&](int32_t j) { return data.CX.data() + static_cast<std::size_t>(j) * d; };
  auto point = [&](int32_t i) { return data.X.data() + static_cast<std::size_t>(i) * d; };
  auto nudge = [&](double v) {
    return std::nextafter(v, rng() % 2 == 0 ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity());
  };

  // Centres: uniform, a few of them copies of an earlier one.
  for (int32_t j = 0; j < k; ++j) {
    double *c = centre(j);
    if (j > 0 && unit(rng) < 0.1) {
      const double *earlier = centre(pick(j));
      for (int32_t r = 0; r < d; ++r) c[r] = earlier[r];
    } else {
      for (int32_t r = 0; r < d; ++r) c[r] = where(rng);
    }
  }
  if (kind == Kind::duplicates && k > 1) {
    // Groups of copies of a few originals, each copy exact, or one ulp
    // apart in one coordinate, or scaled by 1 + 2^-50.
    const int32_t originals = k / 4 + 1;
    for (int32_t j = originals; j < k; ++j) {
      const double *from = centre(pick(originals));
      double *c = centre(j);
      for (int32_t r = 0; r < d; ++r) c[r] = from[r];
      const uint64_t how = rng() % 3;
      if (how == 1) {
        const int32_t r = pick(d);
        c[r] = nudge(c[r]);
      }
      if (how == 2)
        for (int32_t r = 0; r < d; ++r) c[r] *= 1.0 + std::ldexp(1.0, -50);
    }
  }

  // Points: around a centre, or (midpoints) halfway between two, exactly or
  // nudged; now and then exactly on a centre.
  for (int32_t i = 0; i < n; ++i) {
    double *x = point(i);
    if (k == 0) {
      for (int32_t r = 0; r < d; ++r) x[r] = where(rng);
      continue;
    }
    const double *a = centre(pick(k));
    const double *b = centre(pick(k));
    const double roll = unit(rng);
    if (kind == Kind::midpoints && roll < 0.8) {
      for (int32_t r = 0; r < d; ++r) x[r] = (a[r] + b[r]) / 2.0;
      if (roll < 0.4) {
        const int32_t r = pick(d);
        x[r] = nudge(x[r]);
      }
    } else if (roll < 0.1) {
      for (int32_t r = 0; r < d; ++r) x[r] = a[r];
    } else {
      for (int32_t r = 0; r < d; ++r) x[r] = a[r] + spread(rng);
    }
  }

  auto all = [&](auto &&f) {
    for (double &v : data.X) v = f(v);
    for (double &v : data.CX) v = f(v);
  };
  switch (kind) {
    case Kind::offset: {
      const double base = unit(rng) < 0.5 ? 1e8 : -3e9;
      all([&](double v) { return base + v; });
      break;
    }
    case Kind::huge: {
      const double scales[] = {1e150, 1e152, 1e154, 1e160};
      const double s = scales[rng() % 4];
      all([&](double v) { return v * s; });
      break;
    }
    case Kind::tiny: {
      const double s = unit(rng) < 0.5 ? 1e-160 : 1e-300;
      all([&](double v) { return v * s; });
      const double subnormals[] = {std::numeric_limits<double>::denorm_min(), 1e-310, -2e-315};
      for (double &v : data.X)
        if (unit(rng) < 0.05) v = subnormals[rng() % 3];
      break;
    }
    case Kind::specials: {
      const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300};
      const double rate = 0.2 / (d + 1.0);
      for (double &v : data.X)
        if (unit(rng) < rate) v = specials[rng() % 5];
      // The centres rarely: one special centre turns the filter off.
      for (double &v : data.CX)
        if (unit(rng) < rate / 4) v = specials[rng() % 5];
      break;
    }
    default:
      break;
  }
  return data;
}

}  // namespace hostile

#endif  // TESTS_CENTROIDPASS_HOSTILE_DATA_HPP
