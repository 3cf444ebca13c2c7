/*
 * Spreads each operation of the scaling over the blocks, giving each BlockScaling the slices of
 * its own rows. An iteration begins with `update`, whose stored results the other calls use, so
 * they must get the same s and z. `centering_ds` or `combined_ds` then builds w, and once dz is
 * known `recover_ds` turns the two into ds. Step lengths are the minimum over the blocks.
 */
#include "tarsel/convex/cones/cone_scaling.h"

#include <algorithm>

#include "base/extrema.h"
#include "tarsel/convex/cones/barrier_scaling.h"
#include "tarsel/convex/cones/nonneg.h"
#include "tarsel/convex/cones/psd.h"
#include "tarsel/convex/cones/soc.h"

namespace tarsel::convex {
namespace {

// With the factor below, the shortest step tried is 0.8^99, about 2.5e-10, of the first one.
constexpr int kMaxStepTrials = 100;
constexpr double kBacktracking = 0.8;

std::unique_ptr<BlockScaling> make_scaling(const ConeSpec& spec, bool in_symmetric_loop) {
  if (spec.kind == ConeKind::Nonneg) return std::make_unique<NonnegScaling>(spec.dim);
  if (spec.kind == ConeKind::Psd) return std::make_unique<PsdScaling>(spec.dim);
  // Whatever is left here apart from Soc is Exp or Pow, so the tests above must come first.
  if (spec.kind != ConeKind::Soc) return std::make_unique<BarrierScaling>(spec);
  const auto correction =
      in_symmetric_loop ? SocScaling::Correction::Scaled : SocScaling::Correction::Unscaled;
  return std::make_unique<SocScaling>(spec.dim, correction);
}

}  // namespace

ConeScaling::ConeScaling(const CompositeCone& cone) {
  blocks_.reserve(cone.blocks().size());
  for (const ConeBlock& block : cone.blocks()) {
    blocks_.push_back({block, make_scaling(block.spec, cone.is_symmetric())});
  }
}

bool ConeScaling::update(ConstSlice s, ConstSlice z) {
  // Stops at the first block that fails. Later blocks then keep the scaling of an earlier pair, so
  // after false the blocks no longer agree on one (s, z).
  return std::ranges::all_of(
      blocks_, [&](Block& block) { return block.scaling->update(block.of(s), block.of(z)); });
}

void ConeScaling::centering_ds(double target, ConstSlice s, ConstSlice z, Slice w) const {
  for (const Block& block : blocks_) {
    block.scaling->centering_ds(target, block.of(s), block.of(z), block.of(w));
  }
}

void ConeScaling::combined_ds(double target, ConstSlice s, ConstSlice z, ConstSlice ds,
                              ConstSlice dz, Slice w) const {
  // Must run first: it overwrites w, whereas the corrections add to it.
  centering_ds(target, s, z, w);
  for (const Block& block : blocks_) {
    block.scaling->add_correction(block.of(s), block.of(z), block.of(ds), block.of(dz),
                                  block.of(w));
  }
}

void ConeScaling::recover_ds(ConstSlice w, ConstSlice dz, Slice ds) const {
  // Starts from −w because `subtract_product` accumulates. For an orthant row with s = 2 and z =
  // 1, H is 2; w = 2 and dz = −0.5 give ds = −2 + 1 = −1.
  for (std::size_t i = 0; i < ds.size(); ++i) ds[i] = -w[i];
  for (const Block& block : blocks_) {
    block.scaling->kkt_block().subtract_product(block.of(dz), block.of(ds));
  }
}

double ConeScaling::primal_step(ConstSlice s, ConstSlice ds, double fraction) const {
  double alpha = 1.0;
  for (const Block& block : blocks_) {
    const double step = block.scaling->primal_step(block.of(s), block.of(ds), fraction);
    alpha = base::min_ignoring_nan(alpha, step);
  }
  return alpha;
}

double ConeScaling::dual_step(ConstSlice z, ConstSlice dz, double fraction) const {
  double alpha = 1.0;
  for (const Block& block : blocks_) {
    const double step = block.scaling->dual_step(block.of(z), block.of(dz), fraction);
    alpha = base::min_ignoring_nan(alpha, step);
  }
  return alpha;
}

double ConeScaling::step_length(double limit, ConstSlice s, ConstSlice ds, ConstSlice z,
                                ConstSlice dz, double fraction) const {
  // These bounds are not enough for blocks without a step formula, which answer 1; the trials
  // below let those veto.
  double alpha = std::min({limit, primal_step(s, ds, fraction), dual_step(z, dz, fraction)});
  // Captures alpha by reference, so each trial tests the shortened step.
  const auto admits = [&](const Block& block) {
    return block.scaling->admits_step(alpha, block.of(s), block.of(ds), block.of(z), block.of(dz));
  };
  for (int trial = 0; trial < kMaxStepTrials; ++trial) {
    if (std::ranges::all_of(blocks_, admits)) return alpha;
    alpha *= kBacktracking;
  }
  return 0.0;
}

}  // namespace tarsel::convex
