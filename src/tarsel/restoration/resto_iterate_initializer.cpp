/*
 * Derives the first iterate of a restoration run from the current iterate of the outer run. μ is
 * settled first, because the elastic slacks depend on it, and their multipliers depend on both. x
 * and the lower bound multipliers grow by the elastic blocks, while s and the other bound
 * multipliers keep their sizes.
 */
#include "tarsel/restoration/resto_iterate_initializer.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

using Labels = std::array<std::string_view, kRestoBlockCount>;
// The order must be that of the blocks in the compound vectors, since the trace looks labels up by
// component number.
constexpr Labels kLabelsOfX{"x_orig", "nc", "pc", "nd", "pd"};
constexpr Labels kLabelsOfZ{"zL_orig", "zL_nc", "zL_pc", "zL_nd", "zL_pd"};

// Starts from a vector full of `cap` and takes minima: with a cap of 1000, (5, 4000) becomes (5,
// 1000).
OwnedVector capped(const Vector& multipliers, double cap) {
  OwnedVector result = std::make_unique<DenseVector>(multipliers.dim(), cap);
  result->element_wise_min(multipliers);
  return result;
}

/// `z_orig`, followed by the multipliers whose products with the elastic slacks of `x` are μ.
OwnedVector with_centred_multipliers(const Vector& z_orig, const Vector& x, double mu) {
  // The elastic blocks first hold μ and are then divided by their slacks, which must not be zero.
  // With μ = 0.1 a slack of 0.5 gets 0.2, and the product is 0.1 again.
  OwnedVector z =
      with_elastic_blocks(z_orig, block_of(x, kNcBlock).dim(), block_of(x, kNdBlock).dim(), mu);
  for (const RestoBlock block : kElasticBlocks) {
    block_mut(*z, block).element_wise_divide(block_of(x, block));
  }
  return z;
}

// 17 digits are enough to tell any two doubles apart.
std::string traced(double value) { return base::exponent_text(value, 17); }

void trace_start(const IteratesVector& start, double mu, double rho) {
  log::debug(log::kRestoration, "[TS_RESTO_INIT] resto_mu={} rho={}", traced(mu), traced(rho));
  for (Index i = 0; i < kRestoBlockCount; ++i) {
    const Vector& x = as_compound(*start.x).comp(i);
    log::debug(log::kRestoration, "[TS_RESTO_INIT] {:<8} amax={} asum={} nrm2={}", kLabelsOfX[i],
               traced(x.amax()), traced(x.asum()), traced(x.nrm2()));
  }
  for (Index i = 0; i < kRestoBlockCount; ++i) {
    const Vector& z = as_compound(*start.z_l).comp(i);
    log::debug(log::kRestoration, "[TS_RESTO_INIT] {:<8} amax={} asum={}", kLabelsOfZ[i],
               traced(z.amax()), traced(z.asum()));
  }
  log::debug(log::kRestoration, "[TS_RESTO_INIT] y_c amax={} y_d amax={}",
             traced(start.y_c->amax()), traced(start.y_d->amax()));
}

}  // namespace

bool RestoIterateInitializer::set_initial_iterates(VozizData& data,
                                                   const VozizCalculatedQuantities& /*cq*/,
                                                   VozizNlp& /*nlp*/,
                                                   AugSystemSolver& /*aug_solver*/) {
  const IteratesVector& outer = outer_cq_.require_curr();
  const Vector& c = outer_cq_.curr_c();
  const Vector& d_minus_s = outer_cq_.curr_d_minus_s();
  // An outer μ of 0.01 with residuals of at most 0.3 and 2 gives 2.
  data.mu = base::max_ignoring_nan(base::max_ignoring_nan(outer_mu_, c.amax()), d_minus_s.amax());

  IteratesVector start;
  start.x = with_best_elastics(*outer.x, c, d_minus_s, data.mu, rho_);
  start.s = outer.s;
  start.y_c = std::make_shared<DenseVector>(c.dim(), 0.0);
  start.y_d = std::make_shared<DenseVector>(d_minus_s.dim(), 0.0);
  // The lower multipliers are capped here in their original size and get their elastic blocks only
  // afterwards; those blocks are not capped.
  for (const BoundKind kind : kBoundKinds) {
    start.multiplier(kind) = capped(*outer.multiplier(kind), rho_);
  }
  start.z_l = with_centred_multipliers(*start.z_l, *start.x, data.mu);

  if (debug_switch_is_on("TARSEL_DBG_RESTO_INIT", log::kRestoration)) {
    trace_start(start, data.mu, rho_);
  }
  // Empties `start`, so the trace has to come earlier.
  data.curr = std::move(start);
  return true;
}

}  // namespace tarsel
