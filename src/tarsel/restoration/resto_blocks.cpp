/*
 * Builds vectors of the restoration problem's shape and fills their elastic blocks.
 * `with_best_elastics` lays out the blocks, and `absorb` then solves a small problem in closed
 * form for each row.
 */
#include "tarsel/restoration/resto_blocks.h"

#include <cmath>
#include <cstddef>
#include <memory>

namespace tarsel {
namespace {

void absorb(const Vector& residuals, double mu, double rho, ElasticPair pair, Vector& x) {
  const std::span<const double> r = as_dense(residuals).values();
  const std::span<double> n = block_mut(x, pair.n).values_for_overwrite();
  const std::span<double> p = block_mut(x, pair.p).values_for_overwrite();
  for (std::size_t i = 0; i < r.size(); ++i) {
    const ElasticSlacks best = compute_np_closed_form(r[i], mu, rho);
    n[i] = best.n;
    p[i] = best.p;
  }
}

}  // namespace

SharedVector shared_orig_block(const SharedVector& vector) {
  return {vector, &block_of(*vector, kOrigBlock)};
}

OwnedVector with_elastic_blocks(const Vector& orig, Index m_c, Index m_d, double fill) {
  const std::array dims{orig.dim(), m_c, m_c, m_d, m_d};
  auto result = std::make_unique<CompoundVector>(std::span(dims));
  result->set(fill);
  result->comp_mut(kOrigBlock).copy(orig);
  return result;
}

ElasticSlacks compute_np_closed_form(double residual, double mu, double rho) {
  // μ and ρ must be positive. For r = 3, μ = 4 and ρ = 1, a is 2, half is 1.5 and hypot is 2.5, so
  // the smaller slack is 2 + 4/4 = 3 and the larger 6.
  const double a = mu / (2.0 * rho);
  const double half = 0.5 * std::abs(residual);
  // The textbook root a − |r|/2 + hypot(a, r/2) cancels to zero when the residual is large.
  const double smaller = a + a * (a / (std::hypot(a, half) + half));
  const double larger = smaller + std::abs(residual);
  // A positive residual needs the larger p, as in 3 + 3 − 6 = 0. At zero both slacks equal μ/ρ, so
  // either branch fits.
  return residual > 0.0 ? ElasticSlacks{.n = smaller, .p = larger}
                        : ElasticSlacks{.n = larger, .p = smaller};
}

OwnedVector with_best_elastics(const Vector& x_orig, const Vector& c, const Vector& d_minus_s,
                               double mu, double rho) {
  OwnedVector x = with_elastic_blocks(x_orig, c.dim(), d_minus_s.dim(), 0.0);
  absorb(c, mu, rho, kElasticsOfC, *x);
  absorb(d_minus_s, mu, rho, kElasticsOfD, *x);
  return x;
}

}  // namespace tarsel
