// The assignment kernels of one instruction set: this source is compiled
// once per set (cmake/SimdKernels.cmake), each time with simd::native the
// traits of that set.
//
// Exact path. Lanes hold points. A block of up to B = 4 W points is
// transposed into a tile (one row of the block per tile row), so a vector
// load gives one row of W points; each centre's column is read as is and
// broadcast row by row. Each lane thus adds its own point's squared
// differences over the rows in order and applies the strict rule over the
// centres in order.
//
// Filter. Lanes hold points again, NB = PF FW of them per block, in single
// precision: the tile holds y = float(s (x - m)) and a last row of ones, each
// centre is stored as -2 z, then U = float(||z||^2), with z = float(s (c - m)),
// m the centres' mean and s a power of two that brings the centres' spread
// near 1. One fused multiply-add per step then gives h = U - 2 y.z for every
// point and centre, register-blocked over PF point vectors and CF centres.
//
// The bound (v = 2^-24, u = 2^-53, gamma_k = k v / (1 - k v); D the distance
// of the in-order sum, E = ||x - c||^2 exactly, q = ||y||^2, R = ||y|| + ||z||):
//   - centring, scaling and rounding to float each round the value they make,
//     so ||s (x - c) - (y - z)|| <= 1.01 v R + 4 sqrt(d) 2^-150, and
//     |s^2 E - ||y - z||^2| <= 2.03 v R^2 + (underflow terms);
//   - h is a dot product of d + 1 terms in any order, fused or not, and U is
//     ||z||^2 rounded once: |h - (||z||^2 - 2 y.z)| <= 1.01 (gamma_{d+1} + v) R^2
//     + (d + 1) 2^-150;
//   - the in-order sum of d nonnegative terms, each a rounded difference
//     squared and rounded: |D - E| <= gamma'_{d+3} E + d 2^-1074 in double,
//     with E <= R^2 (scaled), as long as nothing overflows;
//   - so, with R^2 <= 2 (q + ||z||^2): |s^2 D - (q + h)| <= lambda (2 q +
//     2 ||z||^2) + omega, lambda = v (1.05 d + 16) and omega = 2^-60 covering
//     every underflow term (also under flush-to-zero) while s <= 2^490. The
//     margin of lambda beyond 1.02 (d + 1) v + 3.1 v pays for the float
//     roundings of the comparison below (each at most v times a term <= 1.03 R^2).
// The centre w the strict rule picks has D_w <= D_i for every i, so
// s^2 D_w >= q + h_w - w_w - lambda 2 q - omega and, for every i,
// s^2 D_w <= s^2 D_i <= q + h_i + w_i + lambda 2 q + omega, with w_j =
// 2 lambda ||z_j||^2. q cancels: w is among the centres j with
//   h_j <= min_i (h_i + w_i) + (4 lambda q + 2 omega) + w_j,
// ties included. Those, and only those, get the exact distance, in index
// order, with the strict rule from the largest finite double: the lowest
// index of the smallest distance among them is w. The steps above hold when
// no exact distance overflows: a point is filtered only when (q + the
// threshold) / s^2 < 2^1016 (then the centre i of the smallest h_i + w_i
// has a finite D_i, and so has w), when q <= 2^100 (no float overflows) and
// when its coordinates are finite; otherwise its block takes the exact
// path, as does a block with more than kMaxCandidatesPerPoint candidates
// per point. A NaN or an infinity in a centre, or centres so tiny that
// s > 2^490, turn the filter off for the whole call.
#include "centroidpass_core.hpp"
#include "simd/vec.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace centroidpass {
namespace {

using V = simd::native;
using vec = V::vec;
using fvec = V::fvec;

constexpr double kLargestFinite = 1.7976931348623157e308;

// ------------------------------------------------------------ exact path --

constexpr int W = V::W;
constexpr int B = kMaxPointVectors * W;  // points per block
constexpr int R = kTileDoubles / B;      // rows per tile

// Copies rows [r0, r0 + rows) of the block's points into the tile, lane b
// holding point p0 + b; lanes past `count` get zeros (their results are
// never read).
inline __attribute__((always_inline)) void transpose(const Problem &p, int32_t p0, int count,
                                                     int lanes, int32_t r0, int rows,
                                                     double *tile) {
  const std::ptrdiff_t d = p.d;
  if (count == lanes) {
    for (int r = 0; r < rows; ++r)
      for (int q = 0; q * W < lanes; ++q)
        V::store(tile + r * B + q * W,
                 V::gather_strided(p.X + (static_cast<std::ptrdiff_t>(p0) + q * W) * d + r0 + r,
                                   d));
    return;
  }
  for (int b = 0; b < count; ++b) {
    const double *src = p.X + (static_cast<std::ptrdiff_t>(p0) + b) * d + r0;
    for (int r = 0; r < rows; ++r) tile[r * B + b] = src[r];
  }
  for (int b = count; b < lanes; ++b)
    for (int r = 0; r < rows; ++r) tile[r * B + b] = 0.0;
}

// Distances from P vectors of points to the C centres j .. j + C - 1 over
// the tile's `rows` rows. `cx` points at row r0 of centre j. The first tile
// of a distance starts it at 0.0, later ones resume from `partial`; the last
// one applies the strict rule to the centres in order, the others store the
// running sums back to `partial` (C rows of B doubles).
template <int P, int C>
inline __attribute__((always_inline)) void centres(const double *tile, int rows,
                                                   const double *cx, std::ptrdiff_t d,
                                                   int32_t j, bool first, bool last,
                                                   double *partial, vec *best, vec *idx) {
  vec acc[C][P];
  for (int c = 0; c < C; ++c)
    for (int q = 0; q < P; ++q) acc[c][q] = V::zero();
  if (!first)
    for (int c = 0; c < C; ++c)
      for (int q = 0; q < P; ++q) acc[c][q] = V::load(partial + c * B + q * W);
  for (int r = 0; r < rows; ++r) {
    vec x[P];
    for (int q = 0; q < P; ++q) x[q] = V::load(tile + r * B + q * W);
    for (int c = 0; c < C; ++c) {
      const vec centre = V::set1(cx[c * d + r]);
      for (int q = 0; q < P; ++q) {
        const vec diff = V::sub(x[q], centre);
        acc[c][q] = V::add(acc[c][q], V::mul(diff, diff));
      }
    }
  }
  if (last) {
    // min(x, m) is x < m ? x : m, and best is never NaN: exactly "if
    // (distance < best) best = distance" lane by lane.
    for (int c = 0; c < C; ++c) {
      const vec jv = V::set1(static_cast<double>(j + c));
      for (int q = 0; q < P; ++q) {
        idx[q] = V::select(V::lt(acc[c][q], best[q]), jv, idx[q]);
        best[q] = V::min(acc[c][q], best[q]);
      }
    }
  } else {
    for (int c = 0; c < C; ++c)
      for (int q = 0; q < P; ++q) V::store(partial + c * B + q * W, acc[c][q]);
  }
}

// Centres [j0, j1) over one tile: C at a time, the rest one by one.
template <int P>
inline __attribute__((always_inline)) void centre_range(const Problem &p, const double *tile,
                                                        int32_t r0, int rows, int32_t j0,
                                                        int32_t j1, bool first, bool last,
                                                        double *partial, vec *best, vec *idx) {
  constexpr int C = kMaxPointVectors / P;
  const std::ptrdiff_t d = p.d;
  // Running sums are kept only when a distance spans several tiles, and
  // then j1 - j0 <= kCentreGroup.
  const bool keep = !(first && last);
  int32_t j = j0;
  for (; j1 - j >= C; j += C)
    centres<P, C>(tile, rows, p.CX + j * d + r0, d, j, first, last,
                  keep ? partial + (j - j0) * B : nullptr, best, idx);
  for (; j < j1; ++j)
    centres<P, 1>(tile, rows, p.CX + j * d + r0, d, j, first, last,
                  keep ? partial + (j - j0) * B : nullptr, best, idx);
}

// Assigns points p0 .. p0 + count - 1 (count <= P W): their best distances
// go to dist[0 .. count) and their centres to centre[0 .. count).
template <int P>
void exact_block(const Problem &p, int32_t p0, int count, double *tile, double *partial,
                 double *dist, int32_t *centre) {
  vec best[P], idx[P];
  for (int q = 0; q < P; ++q) {
    best[q] = V::set1(kLargestFinite);
    idx[q] = V::zero();
  }
  if (p.d <= R) {
    // One tile holds every row: transpose once, run every centre over it.
    transpose(p, p0, count, P * W, 0, p.d, tile);
    centre_range<P>(p, tile, 0, p.d, 0, p.k, true, true, partial, best, idx);
  } else {
    // Tiles of R rows, in row order, for one group of kCentreGroup centres
    // at a time; the running sums wait in `partial` between tiles.
    for (int32_t j0 = 0, j1 = 0; j0 < p.k; j0 = j1) {
      j1 = p.k - j0 > kCentreGroup ? j0 + kCentreGroup : p.k;
      for (int32_t r0 = 0, rows = 0; r0 < p.d; r0 += rows) {
        rows = p.d - r0 > R ? R : p.d - r0;
        transpose(p, p0, count, P * W, r0, rows, tile);
        centre_range<P>(p, tile, r0, rows, j0, j1, r0 == 0, r0 + rows == p.d, partial, best,
                        idx);
      }
    }
  }
  // Unaligned stores: not every ABI aligns the stack for wide vectors.
  double best_out[P * W];
  double idx_out[P * W];
  for (int q = 0; q < P; ++q) {
    V::storeu(best_out + q * W, best[q]);
    V::storeu(idx_out + q * W, idx[q]);
  }
  for (int b = 0; b < count; ++b) {
    dist[b] = best_out[b];
    centre[b] = static_cast<int32_t>(idx_out[b]);
  }
}

// Any count of points up to the filter block, in exact blocks.
void exact_points(const Problem &p, int32_t p0, int count, double *tile, double *partial,
                  double *dist, int32_t *centre) {
  for (int done = 0, size = 0; done < count; done += size) {
    size = count - done > B ? B : count - done;
    if (size <= W)
      exact_block<1>(p, p0 + done, size, tile, partial, dist + done, centre + done);
    else if (size <= 2 * W)
      exact_block<2>(p, p0 + done, size, tile, partial, dist + done, centre + done);
    else
      exact_block<4>(p, p0 + done, size, tile, partial, dist + done, centre + done);
  }
}

// The per-point part of the assignment and the update, in point order: the
// total takes the point's best distance, the count of its centre grows by
// 1.0 and the centre's column in cxnew takes the point's coordinates. D > 0
// fixes the row count (few rows: no loop to run per point).
template <int D>
inline __attribute__((always_inline)) void accumulate_rows(const Problem &p, int32_t p0,
                                                           int count, const double *dist,
                                                           const int32_t *centre, double *cxnew,
                                                           double *ssd, double *counts) {
  const std::ptrdiff_t d = D > 0 ? D : p.d;
  double total = *ssd;
  for (int b = 0; b < count; ++b) {
    const std::ptrdiff_t j = centre[b];
    total += dist[b];
    counts[j] += 1.0;
    const double *src = p.X + (static_cast<std::ptrdiff_t>(p0) + b) * d;
    double *dst = cxnew + j * d;
    // W coordinates per instruction; each element is still its own sum.
    std::ptrdiff_t r = 0;
    for (; d - r >= W; r += W) V::storeu(dst + r, V::add(V::loadu(dst + r), V::loadu(src + r)));
    for (; r < d; ++r) dst[r] += src[r];
  }
  *ssd = total;
}

void accumulate(const Problem &p, int32_t p0, int count, const double *dist,
                const int32_t *centre, double *cxnew, double *ssd, double *counts) {
  switch (p.d) {
    case 1:
      return accumulate_rows<1>(p, p0, count, dist, centre, cxnew, ssd, counts);
    case 2:
      return accumulate_rows<2>(p, p0, count, dist, centre, cxnew, ssd, counts);
    case 3:
      return accumulate_rows<3>(p, p0, count, dist, centre, cxnew, ssd, counts);
    case 4:
      return accumulate_rows<4>(p, p0, count, dist, centre, cxnew, ssd, counts);
    case 5:
      return accumulate_rows<5>(p, p0, count, dist, centre, cxnew, ssd, counts);
    default:
      return accumulate_rows<0>(p, p0, count, dist, centre, cxnew, ssd, counts);
  }
}

// Aligns the caller's scratch to 64 bytes and splits it.
struct ExactScratch {
  double *tile, *partial;
  explicit ExactScratch(double *scratch) {
    const std::uintptr_t misalign = reinterpret_cast<std::uintptr_t>(scratch) % 64u;
    tile = scratch + (misalign == 0 ? 0 : (64u - misalign) / sizeof(double));
    partial = tile + kTileDoubles;
  }
};

// ---------------------------------------------------------------- filter --

constexpr int FW = V::FW;
// Register blocking of the products: PF vectors of points by CF centres
// (accumulators, point rows and one broadcast fit the set's registers).
constexpr int PF = W >= 8 ? 4 : (W == 1 ? 1 : 2);
constexpr int CF = W == 1 ? 4 : 6;
constexpr int NB = PF * FW;  // points per filter block
static_assert(NB <= 64, "a block's lanes must fit a 64-bit mask");

constexpr double kNormLimit = 1267650600228229401496703205376.0;  // 2^100
constexpr double kRoundUp = 1.0 + 1.0 / 1048576.0;  // 1 + 2^-20

// h = U - 2 y.z of the block's points for the C centres from j on, stored
// to the scores; `lowest` takes the smallest h + slack of each lane.
template <int C>
inline __attribute__((always_inline)) void products(const float *tile, int rows,
                                                    const float *z, std::ptrdiff_t stride,
                                                    const float *slack, int32_t j,
                                                    float *scores, fvec *lowest) {
  fvec acc[C][PF];
  for (int c = 0; c < C; ++c)
    for (int q = 0; q < PF; ++q) acc[c][q] = V::fset1(0.0f);
  for (int r = 0; r < rows; ++r) {
    fvec y[PF];
    for (int q = 0; q < PF; ++q) y[q] = V::fload(tile + r * NB + q * FW);
    for (int c = 0; c < C; ++c) {
      const fvec zc = V::fset1(z[c * stride + r]);
      for (int q = 0; q < PF; ++q) acc[c][q] = V::ffmadd(y[q], zc, acc[c][q]);
    }
  }
  for (int c = 0; c < C; ++c) {
    const fvec w = V::fset1(slack[j + c]);
    for (int q = 0; q < PF; ++q) {
      V::fstore(scores + static_cast<std::ptrdiff_t>(j + c) * NB + q * FW, acc[c][q]);
      lowest[q] = V::fmin(V::fadd(acc[c][q], w), lowest[q]);
    }
  }
}

// A double rounded to float, beyond float's range an infinity of its sign
// (the bound then turns its point away), NaN as NaN.
inline float to_float(double v) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  constexpr float kInf = std::numeric_limits<float>::infinity();
  return v > kMax ? kInf : v < -kMax ? -kInf : static_cast<float>(v);
}

// Exact distances of candidate pairs (point p0 + lane, centre), four at a
// time so that four in-order sums run side by side.
void pair_distances(const Problem &p, int32_t p0, int pairs, const int32_t *lane,
                    const int32_t *centre, double *out) {
  const std::ptrdiff_t d = p.d;
  auto point = [&](int t) { return p.X + (static_cast<std::ptrdiff_t>(p0) + lane[t]) * d; };
  auto centre_of = [&](int t) { return p.CX + static_cast<std::ptrdiff_t>(centre[t]) * d; };
  int t = 0;
  for (; pairs - t >= 4; t += 4) {
    const double *x0 = point(t), *x1 = point(t + 1), *x2 = point(t + 2), *x3 = point(t + 3);
    const double *c0 = centre_of(t), *c1 = centre_of(t + 1), *c2 = centre_of(t + 2),
                 *c3 = centre_of(t + 3);
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::ptrdiff_t r = 0; r < d; ++r) {
      const double e0 = x0[r] - c0[r], e1 = x1[r] - c1[r], e2 = x2[r] - c2[r],
                   e3 = x3[r] - c3[r];
      s0 += e0 * e0;
      s1 += e1 * e1;
      s2 += e2 * e2;
      s3 += e3 * e3;
    }
    out[t] = s0;
    out[t + 1] = s1;
    out[t + 2] = s2;
    out[t + 3] = s3;
  }
  for (; t < pairs; ++t) {
    const double *x = point(t), *c = centre_of(t);
    double s = 0.0;
    for (std::ptrdiff_t r = 0; r < d; ++r) {
      const double e = x[r] - c[r];
      s += e * e;
    }
    out[t] = s;
  }
}

// Assigns points p0 .. p0 + count - 1 (count <= NB) through the filter, or
// returns false when the bound cannot serve one of them or their
// candidates are too many; then the caller takes the exact path.
bool filter_block(const Problem &p, const Filter &f, int32_t p0, int count, double *dist,
                  int32_t *centre) {
  const std::ptrdiff_t d = p.d;
  const int rows = p.d + 1;
  float *tile = f.tile;

  // The points, centred, scaled and rounded to float, one per lane; a last
  // row of ones takes U.
  for (int b = 0; b < NB; ++b) {
    if (b < count) {
      const double *x = p.X + (static_cast<std::ptrdiff_t>(p0) + b) * d;
      for (std::ptrdiff_t r = 0; r < d; ++r)
        tile[r * NB + b] = to_float((x[r] - f.offset[r]) * f.scale);
    } else {
      for (std::ptrdiff_t r = 0; r < d; ++r) tile[r * NB + b] = 0.0f;
    }
    tile[d * NB + b] = 1.0f;
  }
  // Their squared norms q, in float (the bound takes them inflated); a NaN
  // or an infinity in a point shows here.
  alignas(64) float q[NB];
  {
    fvec sum[PF];
    for (int v = 0; v < PF; ++v) sum[v] = V::fset1(0.0f);
    for (std::ptrdiff_t r = 0; r < d; ++r)
      for (int v = 0; v < PF; ++v) {
        const fvec y = V::fload(tile + r * NB + v * FW);
        sum[v] = V::ffmadd(y, y, sum[v]);
      }
    for (int v = 0; v < PF; ++v) V::fstore(q + v * FW, sum[v]);
  }
  double q_up[NB];
  for (int b = 0; b < count; ++b) {
    q_up[b] = static_cast<double>(q[b]) * f.q_inflate;
    if (!(q_up[b] <= kNormLimit)) return false;
  }

  // h for every centre; the smallest h + slack of each point.
  fvec lowest[PF];
  for (int v = 0; v < PF; ++v) lowest[v] = V::fset1(std::numeric_limits<float>::infinity());
  const std::ptrdiff_t stride = rows;
  int32_t j = 0;
  for (; p.k - j >= CF; j += CF)
    products<CF>(tile, rows, f.centres + j * stride, stride, f.slack, j, f.scores, lowest);
  for (; j < p.k; ++j)
    products<1>(tile, rows, f.centres + j * stride, stride, f.slack, j, f.scores, lowest);

  // Each point's threshold: its lowest h + slack, plus 4 lambda q + 2 omega
  // rounded up; the distance it bounds must stay clear of overflow.
  alignas(64) float low[NB];
  alignas(64) float threshold[NB];
  for (int v = 0; v < PF; ++v) V::fstore(low + v * FW, lowest[v]);
  for (int b = 0; b < NB; ++b) {
    if (b >= count) {
      threshold[b] = 0.0f;
      continue;
    }
    const float extra = static_cast<float>((4.0 * f.lambda * q_up[b] + 2.0 * f.omega) * kRoundUp);
    threshold[b] = low[b] + extra;
    const double t = static_cast<double>(threshold[b]);
    if (!(t <= static_cast<double>(std::numeric_limits<float>::max()) &&
          q_up[b] + (t < 0.0 ? -t : t) < f.limit))
      return false;
  }

  // The candidates: centre j for the lanes where h_j <= threshold + slack_j,
  // listed in index order.
  fvec limit[PF];
  for (int v = 0; v < PF; ++v) limit[v] = V::fload(threshold + v * FW);
  const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  int32_t listed = 0;
  int pairs = 0;
  const int most = kMaxCandidatesPerPoint * count;
  for (int32_t c = 0; c < p.k; ++c) {
    const fvec w = V::fset1(f.slack[c]);
    const float *h = f.scores + static_cast<std::ptrdiff_t>(c) * NB;
    uint64_t lanes = 0;
    for (int v = 0; v < PF; ++v)
      lanes |= static_cast<uint64_t>(V::fle_bits(V::fload(h + v * FW), V::fadd(limit[v], w)))
               << (v * FW);
    lanes &= valid;
    if (lanes == 0) continue;
    pairs += __builtin_popcountll(lanes);
    if (pairs > most) return false;
    f.listed[listed] = c;
    f.lanes[listed] = lanes;
    ++listed;
  }
  int t = 0;
  for (int32_t i = 0; i < listed; ++i)
    for (uint64_t lanes = f.lanes[i]; lanes != 0; lanes &= lanes - 1) {
      f.pair_lane[t] = __builtin_ctzll(lanes);
      f.pair_centre[t] = f.listed[i];
      ++t;
    }
  pair_distances(p, p0, pairs, f.pair_lane, f.pair_centre, f.pair_distance);

  // The strict rule over each point's candidates, in index order.
  for (int b = 0; b < count; ++b) {
    dist[b] = kLargestFinite;
    centre[b] = 0;
  }
  for (int i = 0; i < pairs; ++i) {
    const int b = f.pair_lane[i];
    if (f.pair_distance[i] < dist[b]) {
      dist[b] = f.pair_distance[i];
      centre[b] = f.pair_centre[i];
    }
  }
  return true;
}

}  // namespace

template <>
int filter_block_points<simd::native::isa>() {
  return NB;
}

template <>
void run_exact<simd::native::isa>(const Problem &p, double *cxnew, double *ssd, double *counts,
                                  double *scratch) {
  const ExactScratch s(scratch);
  double dist[B];
  int32_t centre[B];
  // Each step moves by what it did, so no index passes n (n may be close to
  // INT32_MAX, where adding a whole block would overflow).
  for (int32_t p0 = 0, count = 0; p0 < p.n; p0 += count) {
    count = p.n - p0 > B ? B : p.n - p0;
    exact_points(p, p0, count, s.tile, s.partial, dist, centre);
    accumulate(p, p0, count, dist, centre, cxnew, ssd, counts);
  }
}

template <>
void run_filter<simd::native::isa>(const Problem &p, const Filter &f, double *cxnew,
                                   double *ssd, double *counts, double *scratch, Taken &taken) {
  const ExactScratch s(scratch);
  double dist[NB];
  int32_t centre[NB];
  for (int32_t p0 = 0, count = 0; p0 < p.n; p0 += count) {
    count = p.n - p0 > NB ? NB : p.n - p0;
    if (filter_block(p, f, p0, count, dist, centre)) {
      taken.filtered += count;
    } else {
      exact_points(p, p0, count, s.tile, s.partial, dist, centre);
      taken.exact += count;
    }
    accumulate(p, p0, count, dist, centre, cxnew, ssd, counts);
  }
}

}  // namespace centroidpass
