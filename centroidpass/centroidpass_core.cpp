// The step around the kernels: the choice of path, the filter's centres
// (prepared once per call), the dispatch to one instruction set, and the
// update step's division.
#include "centroidpass_core.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace centroidpass {
namespace {

// Shapes where the filter pays: enough work per point (rows times centres)
// for its single-precision products to outweigh packing the point and a few
// exact distances, enough points for the centres' preparation. Measured on
// SSE2, AVX2 and AVX-512 (bench/centroidpass): below these the exact path
// is as fast or faster (d = 3, k = 256 and d = 4, k = 128: even or within
// noise; d = 8, k = 48: 1.07x), above them the filter wins (d = 8, k = 64:
// 1.1-1.25x; d = 5, k = 384: 1.5-1.7x; d = 128, k = 256: about 3x).
constexpr int32_t kFilterMinRows = 5;
constexpr int32_t kFilterMaxRows = 4096;  // keeps its bound's dot products short
constexpr int32_t kFilterMinCentres = 24;
constexpr int64_t kFilterMinWork = 512;  // rows times centres
constexpr int32_t kFilterMinPoints = 256;
// Its buffers grow with (d + block) k floats; beyond this, the exact path.
constexpr double kFilterMaxFloats = 67108864.0;  // 256 MiB

constexpr double kFloatUnit = 1.0 / 16777216.0;     // 2^-24
constexpr double kRoundUp = 1.0 + 1.0 / 1048576.0;  // 1 + 2^-20
constexpr int kMaxScaleExponent = 490;

// The filter's memory, one heap block cut into aligned pieces.
class FilterMemory {
 public:
  FilterMemory(int32_t d, int32_t k, int block) {
    const std::size_t dd = static_cast<std::size_t>(d), kk = static_cast<std::size_t>(k),
                      nb = static_cast<std::size_t>(block);
    const std::size_t pairs = static_cast<std::size_t>(kMaxCandidatesPerPoint) * nb;
    offset_ = size(dd * sizeof(double));
    centres_ = size(kk * (dd + 1) * sizeof(float));
    slack_ = size(kk * sizeof(float));
    tile_ = size((dd + 1) * nb * sizeof(float));
    scores_ = size(kk * nb * sizeof(float));
    listed_ = size(kk * sizeof(int32_t));
    lanes_ = size(kk * sizeof(uint64_t));
    pair_lane_ = size(pairs * sizeof(int32_t));
    pair_centre_ = size(pairs * sizeof(int32_t));
    pair_distance_ = size(pairs * sizeof(double));
    block_ = std::malloc(total_ + 64);
  }
  ~FilterMemory() { std::free(block_); }
  FilterMemory(const FilterMemory &) = delete;
  FilterMemory &operator=(const FilterMemory &) = delete;

  bool ok() const { return block_ != nullptr; }

  // Points the filter's buffers into the block.
  void lay_out(Filter &f, double *&offset, float *&centres, float *&slack) const {
    char *base = static_cast<char *>(block_);
    base += (64u - reinterpret_cast<std::uintptr_t>(base) % 64u) % 64u;
    offset = reinterpret_cast<double *>(base + offset_);
    centres = reinterpret_cast<float *>(base + centres_);
    slack = reinterpret_cast<float *>(base + slack_);
    f.tile = reinterpret_cast<float *>(base + tile_);
    f.scores = reinterpret_cast<float *>(base + scores_);
    f.listed = reinterpret_cast<int32_t *>(base + listed_);
    f.lanes = reinterpret_cast<uint64_t *>(base + lanes_);
    f.pair_lane = reinterpret_cast<int32_t *>(base + pair_lane_);
    f.pair_centre = reinterpret_cast<int32_t *>(base + pair_centre_);
    f.pair_distance = reinterpret_cast<double *>(base + pair_distance_);
  }

 private:
  // Reserves `bytes` rounded up to 64 and returns where they start.
  std::size_t size(std::size_t bytes) {
    const std::size_t at = total_;
    total_ += (bytes + 63u) / 64u * 64u;
    return at;
  }

  std::size_t total_ = 0;
  std::size_t offset_, centres_, slack_, tile_, scores_, listed_, lanes_, pair_lane_,
      pair_centre_, pair_distance_;
  void *block_ = nullptr;
};

// Prepares the centres for the filter (see centroidpass_kernels.cpp for the
// bound); false when the filter cannot serve these centres: a NaN or an
// infinity among them, a spread of zero (all equal), too tiny to scale, or
// so large that their mean overflows.
bool prepare(const Problem &p, const FilterMemory &memory, Filter &f) {
  double *offset = nullptr;
  float *centres = nullptr, *slack = nullptr;
  memory.lay_out(f, offset, centres, slack);
  const std::ptrdiff_t d = p.d;
  const double *cx = p.CX;
  const std::ptrdiff_t elements = d * p.k;
  for (std::ptrdiff_t e = 0; e < elements; ++e)
    if (!std::isfinite(cx[e])) return false;

  // The offset: the centres' mean (any finite vector would do; the mean
  // keeps the centred norms, and so the slack, small).
  for (std::ptrdiff_t r = 0; r < d; ++r) offset[r] = 0.0;
  for (int32_t j = 0; j < p.k; ++j)
    for (std::ptrdiff_t r = 0; r < d; ++r) offset[r] += cx[j * d + r];
  for (std::ptrdiff_t r = 0; r < d; ++r) {
    offset[r] /= p.k;
    if (!std::isfinite(offset[r])) return false;
  }

  // The scale: a power of two that brings the largest centred squared norm
  // into [0.5, 2).
  double largest = 0.0;
  for (int32_t j = 0; j < p.k; ++j) {
    double norm = 0.0;
    for (std::ptrdiff_t r = 0; r < d; ++r) {
      const double e = cx[j * d + r] - offset[r];
      norm += e * e;
    }
    largest = norm > largest ? norm : largest;
  }
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  int exponent = 0;
  std::frexp(largest, &exponent);
  const int halves = exponent >= 0 ? exponent / 2 : -((1 - exponent) / 2);  // floor(exponent / 2)
  const int scale_exponent = -halves;
  if (scale_exponent > kMaxScaleExponent) return false;
  f.scale = std::ldexp(1.0, scale_exponent);
  f.offset = offset;

  f.lambda = kFloatUnit * (1.05 * static_cast<double>(p.d) + 16.0);
  f.omega = std::ldexp(1.0, -60);
  f.q_inflate = 1.0 + 2.1 * static_cast<double>(p.d) * kFloatUnit;
  // A scaled distance below limit is below 2^1016 unscaled.
  const int limit_exponent = 1016 + 2 * scale_exponent;
  f.limit = limit_exponent > 1023 ? std::numeric_limits<double>::infinity()
                                  : std::ldexp(1.0, limit_exponent);

  // Each centre: -2 z, then U = ||z||^2 rounded to float; its slack
  // 2 lambda ||z||^2, rounded up.
  for (int32_t j = 0; j < p.k; ++j) {
    float *z = centres + j * (d + 1);
    double norm = 0.0;
    for (std::ptrdiff_t r = 0; r < d; ++r) {
      const float zr = static_cast<float>((cx[j * d + r] - offset[r]) * f.scale);
      z[r] = -2.0f * zr;
      norm += static_cast<double>(zr) * static_cast<double>(zr);
    }
    z[d] = static_cast<float>(norm);
    slack[j] = static_cast<float>(2.0 * f.lambda * norm * kRoundUp);
  }
  f.centres = centres;
  f.slack = slack;
  return true;
}

// The update step's end: every centre that received points is divided,
// element by element, by its count; the others stay zero vectors.
void divide(const Problem &p, double *cxnew, const double *counts) {
  const std::ptrdiff_t d = p.d;
  for (int32_t j = 0; j < p.k; ++j) {
    const double count = counts[j];
    if (count == 0.0) continue;
    double *column = cxnew + j * d;
    for (std::ptrdiff_t r = 0; r < d; ++r) column[r] = column[r] / count;
  }
}

}  // namespace

std::size_t scratch_doubles() {
  return static_cast<std::size_t>(kTileDoubles + kPartialDoubles + kAlignDoubles);
}

namespace {

// Whether the filter may run at all: short enough dot products for its
// bound, and buffers of bounded size (also what keeps their sizes far from
// overflowing a 32-bit size_t).
bool filter_fits(int32_t d, int32_t k) {
  return d <= kFilterMaxRows &&
         (static_cast<double>(d) + 65.0) * static_cast<double>(k) <= kFilterMaxFloats;
}

}  // namespace

bool filter_pays(int32_t d, int32_t n, int32_t k) {
  return filter_fits(d, k) && d >= kFilterMinRows && k >= kFilterMinCentres &&
         static_cast<int64_t>(d) * k >= kFilterMinWork && n >= kFilterMinPoints;
}

Taken step(simd::Isa isa, Path path, const Problem &p, double *cxnew, double *ssd,
           double *counts, double *scratch) {
  Taken taken;
  if (p.n == 0) return taken;
  if (p.d == 0) {
    // With no rows every distance is 0.0: each point goes to centre 0 and
    // adds 0.0 to the total, and cxnew has no elements to sum or divide.
    *ssd += 0.0;
    if (counts != nullptr) counts[0] = static_cast<double>(p.n);
    taken.exact = p.n;
    return taken;
  }
  bool filtered = false;
  if (path == Path::filter ||
      (path == Path::by_shape && filter_pays(p.d, p.n, p.k))) {
    if (filter_fits(p.d, p.k)) {
      const int block =
          simd::dispatch(isa, [](auto tag) { return filter_block_points<tag.value>(); });
      const FilterMemory memory(p.d, p.k, block);
      Filter f{};
      if (memory.ok() && prepare(p, memory, f)) {
        simd::dispatch(isa, [&](auto tag) {
          run_filter<tag.value>(p, f, cxnew, ssd, counts, scratch, taken);
        });
        filtered = true;
      }
    }
  }
  if (!filtered) {
    simd::dispatch(isa, [&](auto tag) { run_exact<tag.value>(p, cxnew, ssd, counts, scratch); });
    taken.exact = p.n;
  }
  divide(p, cxnew, counts);
  return taken;
}

}  // namespace centroidpass
