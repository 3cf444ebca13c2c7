/*
 * Lays the cones of a product end to end and answers questions about the whole by asking each
 * block. Construction fixes each block's place in s and z and sums rows and degrees. Membership
 * tests, the start point e and the warm-start push then cut a block's rows out of a full-length
 * vector and choose a formula by its kind. Exponential and power blocks go through a barrier made
 * for the call, while the other kinds have direct formulas.
 */
#include "tarsel/convex/cones/composite_cone.h"

#include <algorithm>

#include "base/check.h"
#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/convex/cones/barrier.h"
#include "tarsel/convex/cones/nonneg.h"
#include "tarsel/convex/cones/psd.h"
#include "tarsel/convex/cones/soc.h"

namespace tarsel::convex {
namespace {

// Matters only to exponential and power cones, as the other three kinds are their own duals.
enum class Side { Primal, Dual };

void check_spec(const ConeSpec& spec) {
  base::check(spec.kind != ConeKind::Soc || spec.dim >= 1, "second-order cone needs dimension ≥ 1");
  // Negating the whole range test also rejects a NaN exponent, which two separate comparisons with
  // the bounds would let through.
  if (spec.kind == ConeKind::Pow && !(spec.exponent > 0.0 && spec.exponent < 1.0)) {
    base::fail("power-cone exponent must be in (0, 1), got " + base::decimal_text(spec.exponent));
  }
}

// Exp and Pow fall through to SumOfSquares. The shape must agree with the one the block's scaling
// is built with, such as Diag in NonnegScaling.
KktShape kkt_shape(ConeKind kind) {
  if (kind == ConeKind::Nonneg) return KktShape::Diag;
  if (kind == ConeKind::Soc) return KktShape::DiagPlusRank1;
  return kind == ConeKind::Psd ? KktShape::Dense : KktShape::SumOfSquares;
}

/// v = multiple·e.
void fill_identity(const ConeSpec& spec, double multiple, Slice v) {
  // Zeroing comes first because v may hold an old iterate: the branches below write just the
  // nonzero entries or add to what is there.
  std::ranges::fill(v, spec.kind == ConeKind::Nonneg ? multiple : 0.0);
  if (spec.kind == ConeKind::Soc) {
    v[0] = multiple;
  } else if (spec.kind == ConeKind::Psd) {
    // Only diagonal entries are set, and they carry packing weight 1: order 2 gives (multiple, 0,
    // multiple).
    for (std::size_t j = 0; j < spec.dim; ++j) v[packed_position(spec.dim, j, j)] = multiple;
  } else if (!spec.is_symmetric()) {
    axpy(multiple, make_barrier(spec)->central_point(), v);
  }
}

bool block_contains(const ConeSpec& spec, Side side, ConstSlice v, double margin) {
  if (spec.kind == ConeKind::Nonneg) return nonneg_contains(v, margin);
  if (spec.kind == ConeKind::Soc) return soc_contains(v, margin);
  if (spec.kind == ConeKind::Psd) return psd_contains(v, spec.dim, margin);
  const std::unique_ptr<Barrier> barrier = make_barrier(spec);
  // Forms v + margin·e explicitly, with the central point as e, so the barrier tests need no
  // margin of their own.
  const Vector3 shifted = plus(Vector3{v[0], v[1], v[2]}, margin, barrier->central_point());
  return side == Side::Primal ? barrier->primal_interior(shifted, 0.0)
                              : barrier->dual_interior(shifted, 0.0);
}

bool all_contain(std::span<const ConeBlock> blocks, Side side, ConstSlice v, double margin) {
  return std::ranges::all_of(blocks, [&](const ConeBlock& block) {
    return block_contains(block.spec, side, block.of(v), margin);
  });
}

}  // namespace

CompositeCone::CompositeCone(std::span<const ConeSpec> specs, bool is_symmetric)
    : is_symmetric_(is_symmetric) {
  blocks_.reserve(specs.size());
  for (const ConeSpec& spec : specs) {
    check_spec(spec);
    // Before the additions below, total_dim_ is still the end of the previous block, hence this
    // one's offset. A Soc of length 3 and then a Psd of order 2 get offsets 0 and 3, 6 rows in
    // total and degree 2 + 2 = 4.
    blocks_.push_back({spec, total_dim_, spec.rows(), kkt_shape(spec.kind)});
    total_dim_ += spec.rows();
    degree_ += spec.degree();
  }
}

CompositeCone CompositeCone::orthant(std::size_t dim) {
  const ConeSpec spec = ConeSpec::nonneg(dim);
  return from_specs({&spec, 1});
}

CompositeCone CompositeCone::from_specs(std::span<const ConeSpec> specs) {
  if (has_nonsymmetric_cone(specs)) {
    base::unreachable(
        "non-symmetric cones (exponential/power) must route to hsde_nonsym before CompositeCone "
        "assembly");
  }
  return {specs, true};
}

CompositeCone CompositeCone::nonsym_cones(std::span<const ConeSpec> specs) {
  if (has_psd_cone(specs)) {
    base::unreachable("PSD cone routes to the symmetric driver, not hsde_nonsym");
  }
  // The flag tells which loop runs, not what the cones are: with symmetric cones alone it is still
  // false, and ConeScaling then gives Soc blocks the Unscaled correction.
  return {specs, false};
}

bool CompositeCone::is_orthant() const {
  return std::ranges::all_of(
      blocks_, [](const ConeBlock& block) { return block.spec.kind == ConeKind::Nonneg; });
}

bool CompositeCone::has_psd_block() const {
  return std::ranges::any_of(
      blocks_, [](const ConeBlock& block) { return block.spec.kind == ConeKind::Psd; });
}

std::vector<double> CompositeCone::identity() const {
  std::vector<double> e(total_dim_);
  for (const ConeBlock& block : blocks_) fill_identity(block.spec, 1.0, block.of(Slice(e)));
  return e;
}

double CompositeCone::mu(ConstSlice s, ConstSlice z) const {
  // A product of degree 0 would otherwise divide 0 by 0.
  return degree_ == 0 ? 0.0 : dot(s, z) / static_cast<double>(degree_);
}

bool CompositeCone::contains(ConstSlice v, double margin) const {
  return all_contain(blocks_, Side::Primal, v, margin);
}

bool CompositeCone::dual_contains(ConstSlice v, double margin) const {
  return all_contain(blocks_, Side::Dual, v, margin);
}

void CompositeCone::push_to_interior(Slice s, Slice z, double margin) const {
  for (const ConeBlock& block : blocks_) {
    if (block.spec.kind == ConeKind::Nonneg) {
      // Takes both vectors at once because the second shift of each depends on the other.
      nonneg_push_to_interior(block.of(s), block.of(z), margin);
      continue;
    }
    for (const Slice v : {block.of(s), block.of(z)}) {
      // The norm is read before the fill overwrites v. Entries (0.2, −7, 3) with a margin below 7
      // become 7·e, and s and z may get different multiples.
      fill_identity(block.spec, std::max({1.0, margin, base::norm_inf(v)}), v);
    }
  }
}

}  // namespace tarsel::convex
