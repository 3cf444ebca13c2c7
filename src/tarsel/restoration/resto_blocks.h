#pragma once

#include <array>

#include "tarsel/linalg/compound_vector.h"

// The variables of the restoration problem: the original ones, and for each constraint two elastic
// slacks n, p ≥ 0 that absorb its residual r, so that r + n − p = 0.

namespace tarsel {

/// The components of x, of z_l and of every vector of their shapes.
enum RestoBlock : Index { kOrigBlock, kNcBlock, kPcBlock, kNdBlock, kPdBlock, kRestoBlockCount };

inline constexpr std::array kElasticBlocks{kNcBlock, kPcBlock, kNdBlock, kPdBlock};

/// The elastic slacks of one group of constraints.
struct ElasticPair {
  RestoBlock n;
  RestoBlock p;
};
inline constexpr ElasticPair kElasticsOfC{kNcBlock, kPcBlock};
inline constexpr ElasticPair kElasticsOfD{kNdBlock, kPdBlock};

[[nodiscard]] inline const DenseVector& block_of(const Vector& vector, RestoBlock block) {
  return as_compound(vector).comp(block);
}
[[nodiscard]] inline DenseVector& block_mut(Vector& vector, RestoBlock block) {
  return as_compound(vector).comp_mut(block);
}

/// The block of the original variables. It keeps all of `vector` alive.
[[nodiscard]] SharedVector shared_orig_block(const SharedVector& vector);

/// A copy of `orig`, followed by elastic blocks for `m_c` and `m_d` rows that hold `fill`.
[[nodiscard]] OwnedVector with_elastic_blocks(const Vector& orig, Index m_c, Index m_d,
                                              double fill);

struct ElasticSlacks {
  double n;
  double p;
};

/// The minimizer of ρ·(n + p) − μ·ln n − μ·ln p subject to residual + n − p = 0.
[[nodiscard]] ElasticSlacks compute_np_closed_form(double residual, double mu, double rho);

/// `x_orig` with the elastic slacks that are best for its residuals.
[[nodiscard]] OwnedVector with_best_elastics(const Vector& x_orig, const Vector& c,
                                             const Vector& d_minus_s, double mu, double rho);

}  // namespace tarsel
