#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/cones/cone_scaling.h"
#include "tarsel/convex/conic_model.h"
#include "tarsel/convex/iterate.h"
#include "tarsel/convex/residuals.h"
#include "tarsel/convex/sparse_rows.h"

namespace tarsel::convex {

/// The lower triangle of the quasi-definite matrix of every interior-point loop,
///
///     [ P + δI   Aᵀ       Gᵀ            ]
///     [ A        −δ_eq·I  0             ]
///     [ G        0        −H − δ_cone·I ],
///
/// followed by one row (uᵀ, 1) for each term u·uᵀ of a block H, whose elimination leaves −u·uᵀ in
/// the block. The pattern never changes, and every row ends with its diagonal entry.
class KktSystem {
 public:
  /// With H = 0 and δ_eq = δ_cone = δ. Throws `ProblemTooLarge`.
  KktSystem(const ConicModel& model, double delta);

  /// δ, which the constructor sets for good.
  void set_primal_regularization(double delta);
  /// δ_j for each variable j.
  void set_primal_regularization(ConstSlice delta);
  void set_equality_regularization(double delta_eq);
  void set_cone_blocks(const ConeScaling& scaling, double delta_cone);

  [[nodiscard]] double cone_regularization() const { return delta_cone_; }

  /// v −= (δ_j·x_j, −δ_eq·y, −δ_cone·z), the share of the regularization in K·(x, y, z).
  void subtract_regularization(ConstSlice x, ConstSlice y, ConstSlice z, Slice v) const;

  [[nodiscard]] const SparseRows& matrix() const { return matrix_; }
  [[nodiscard]] std::size_t dim() const { return matrix_.row_count(); }

  /// The rows of orthant blocks that involve a single variable, ascending.
  [[nodiscard]] std::span<const Index> bound_rows() const { return bound_rows_; }

  /// Whether the blocks have the same sizes and the entries the same positions.
  [[nodiscard]] bool has_structure_of(const KktSystem& other) const;

 private:
  void append_cone_rows(const ConicModel& model, double delta);
  void append_extra_rows(const CompositeCone& cone);

  /// The last `count` values of a row.
  [[nodiscard]] Slice row_tail(std::size_t row, std::size_t count);

  std::size_t first_equality_row_;
  std::size_t first_cone_row_;
  std::size_t first_extra_row_;
  /// δ_j of each variable.
  std::vector<double> delta_;
  double delta_eq_;
  /// The diagonal of P, to which δ is added.
  std::vector<double> curvature_;
  double delta_cone_;
  SparseRows matrix_;
  std::vector<Index> bound_rows_;
};

/// The δ_j of each variable of a QP at an iterate. δ_j·Δx_j perturbs the dual row of j, so it is
/// held to `harmless` times that row's share of the largest dual row, and to `delta` at most.
/// Without it a variable whose cost and multipliers lie far below the objective's largest, beside
/// a big cost, would be solved as if they were 0.
///
/// A row's size is that of its terms, max(|c_j|, Σ_k |P_jk·x_k| + Σ_i |a_ij·y_i| + Σ_i |g_ij·z_i|)
/// over τ, as the answer's dual residual is judged: terms that cancel do not make the row small.
/// Where the terms vanish, below `tol` of the objective's typical term over max(|x_j|/τ, 1), that
/// floor is the row's size, as it is for the judge. A shift that followed such terms would fall
/// with them to nothing, and leave the LDLᵀ a zero pivot to pair off at every factorization.
class PrimalShifts {
 public:
  /// `model` must outlive this object.
  explicit PrimalShifts(const ConicModel& model);

  /// The shifts at `at`.
  ConstSlice update(const HsdeIterate& at, double delta, double harmless, double tol);
  /// `delta` for every variable.
  ConstSlice uniform(double delta);

 private:
  const ConicModel& model_;
  /// The geometric mean of the objective's nonzero terms at x = 1, or 1 for a zero objective.
  double typical_ = 1.0;
  std::vector<double> shifts_;
};

/// The δ_eq of an iteration: it falls with μ^¼, but not below `static_reg`.
[[nodiscard]] double equality_regularization(double mu, double static_reg);

}  // namespace tarsel::convex
