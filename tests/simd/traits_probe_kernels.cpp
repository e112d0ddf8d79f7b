// The probe, compiled once per instruction set.
#include "simd/vec.hpp"
#include "traits_probe.hpp"

// a must be aligned to 64 bytes; table must hold 32 entries.

namespace traits_probe {

// Specialized for the set this translation unit is compiled for; `simd::native` supplies its
// vector width W, its float width FW and every operation probed below.
template <>
void run<simd::native::isa>(const double *a, const double *b, const double *table,
                            Results &r) {
  using V = simd::native;
  constexpr int W = V::W;
  // Target of the aligned `store`, so the aligned load and store pair is tested apart from the
  // unaligned `storeu` calls.
  alignas(64) double aligned[W];
  // Steps one vector at a time; all 16 lanes are covered only if W divides kLanes.
  for (int k = 0; k < kLanes; k += W) {
    const V::vec x = V::loadu(a + k);
    const V::vec y = V::loadu(b + k);
    V::storeu(r.add + k, V::add(x, y));
    V::storeu(r.sub + k, V::sub(x, y));
    V::storeu(r.mul + k, V::mul(x, y));
    V::storeu(r.div + k, V::div(x, y));
    V::storeu(r.abs + k, V::abs(x));
    V::storeu(r.min + k, V::min(x, y));
    V::storeu(r.max + k, V::max(x, y));
    V::storeu(r.select_lt + k, V::select(V::lt(x, y), x, y));
    // `bits` packs a mask with bit q for lane q; the loop below unpacks each of the nine masks
    // into one 0 or 1 per lane.
    const unsigned masks[9] = {V::bits(V::lt(x, y)),
                               V::bits(V::le(x, y)),
                               V::bits(V::gt(x, y)),
                               V::bits(V::ge(x, y)),
                               V::bits(V::eq(x, y)),
                               V::bits(V::unord(x, y)),
                               V::bits(V::mnot(V::lt(x, y))),
                               V::bits(V::mand(V::lt(x, y), V::le(x, y))),
                               V::bits(V::mor(V::lt(x, y), V::eq(x, y)))};
    unsigned *outs[9] = {r.lt, r.le, r.gt, r.ge, r.eq, r.unord, r.not_lt, r.lt_and_le,
                         r.lt_or_eq};
    for (int m = 0; m < 9; ++m)
      for (int q = 0; q < W; ++q) outs[m][k + q] = (masks[m] >> q) & 1u;
    // Truncation is run on every lane, but the test checks only lanes with |y| < 2^31.
    const V::ivec i = V::trunc_i32(y);
    V::store_i32(r.trunc + k, i);
    V::storeu(r.trunc_back + k, V::to_double(i));
    // The index is |y| capped at 7, so with the table's later +1 entry no read goes past entry 8;
    // a NaN lane is expected to take index 7.
    V::storeu(r.gather + k, V::gather(table, V::trunc_i32(V::min(V::abs(y), V::set1(7.0)))));
    V::vec lo, hi;
    V::gather_pairs(table, V::trunc_i32(V::min(V::abs(y), V::set1(7.0))), lo, hi);
    V::storeu(r.pair_lo + k, lo);
    V::storeu(r.pair_hi + k, hi);
    // Each block starts at entry k % 4 and steps by 3; with W = 8 the last read is entry 0 + 3 * 7
    // = 21.
    V::storeu(r.strided + k, V::gather_strided(table + k % 4, 3));
    V::prefetch(a + k);
    // `a + k` is aligned because `a` is 64-byte aligned and k is a multiple of W; adding zero
    // turns -0.0 into +0.0, as the test expects.
    V::store(aligned, V::add(V::load(a + k), V::zero()));
    for (int q = 0; q < W; ++q) r.loaded[k + q] = aligned[q];
  }
  constexpr int FW = V::FW;
  alignas(64) float fa[kLanes], fb[kLanes], out[kLanes];
  for (int k = 0; k < kLanes; ++k) {
    fa[k] = static_cast<float>(a[k]);
    fb[k] = static_cast<float>(b[k]);
  }
  for (int k = 0; k < kLanes; k += FW) {
    const V::fvec x = V::fload(fa + k);
    const V::fvec y = V::fload(fb + k);
    V::fstore(out + k, V::fadd(x, y));
    for (int q = 0; q < FW; ++q) r.fadd[k + q] = out[k + q];
    // The test accepts either one rounding (fused) or two for this result.
    V::fstore(out + k, V::ffmadd(x, y, V::fset1(0.25f)));
    for (int q = 0; q < FW; ++q) r.ffmadd[k + q] = out[k + q];
    V::fstore(out + k, V::fmin(x, y));
    for (int q = 0; q < FW; ++q) r.fmin[k + q] = out[k + q];
    const unsigned le = V::fle_bits(x, y);
    for (int q = 0; q < FW; ++q) r.fle[k + q] = (le >> q) & 1u;
    // Storing x unchanged checks the `fload` and `fstore` round trip.
    V::fstore(out + k, x);
    for (int q = 0; q < FW; ++q) r.floaded[k + q] = out[k + q];
  }
}

}  // namespace traits_probe
