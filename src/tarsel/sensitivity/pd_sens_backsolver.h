#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/common/types.h"
#include "tarsel/state/iterates_vector.h"
#include "tarsel/state/pd_perturbation.h"

namespace tarsel {

class SolveRun;

using BlockDims = std::array<std::size_t, kBlockCount>;

/// Turns solves with the scaled KKT matrix K into solves in the user's natural units:
/// the solution for r is sol_scale ∘ K⁻¹·(rhs_scale ∘ r).
struct NlpUnscaling {
  std::vector<double> rhs_scale;
  std::vector<double> sol_scale;
};

/// Where pinned equality constraints stand in the KKT system, in the order of the pins.
struct PinnedRows {
  std::vector<std::size_t> kkt_rows;  ///< The flat positions of their multipliers.
  std::vector<double> pin_g_scaling;  ///< The factors by which the algorithm scaled them.
};

/// Solves with the primal-dual matrix K (see `PdSystem`) at the last iterate of a finished run,
/// which it keeps alive. The Hessian in K is that of the run's last iteration.
///
/// Vectors are flat: x, s, y_c, y_d, z_l, z_u, v_l, v_u. The first solve factors K, and all later
/// ones reuse that factor without refinement. A solve answers false, leaving `out` undefined, if a
/// length is wrong, K cannot be factored or the solution is not finite.
class PdSensBacksolver {
 public:
  /// Copies and factors nothing. Fails if the run has no iterate or its scaling cannot be undone.
  [[nodiscard]] static base::Expected<PdSensBacksolver, std::string> create(
      std::shared_ptr<SolveRun> run);

  [[nodiscard]] const BlockDims& block_dims() const { return block_dims_; }
  [[nodiscard]] std::size_t kkt_dim() const { return kkt_dim_; }
  /// How many leading entries of the x block are the user's free variables.
  [[nodiscard]] std::size_t n_user_x() const;
  [[nodiscard]] const VozizNlp& nlp() const;
  /// The shifts of the latest factorization, which is the main loop's until the first solve.
  [[nodiscard]] PdPerturbation perturbation() const;

  /// `pins` are numbers of the user's constraints. Fails unless all of them are equalities.
  [[nodiscard]] base::Expected<PinnedRows, std::string> pin_kkt_rows(
      std::span<const Index> pins) const;

  [[nodiscard]] bool solve_scaled(std::span<const double> rhs, std::span<double> out) const;
  [[nodiscard]] bool solve_natural(std::span<const double> rhs, std::span<double> out) const;

  // The same two for `n_rhs` vectors that are stored one after another.
  [[nodiscard]] bool solve_many_cached(std::span<const double> rhs, std::span<double> out,
                                       std::size_t n_rhs) const;
  [[nodiscard]] bool solve_many_natural(std::span<const double> rhs, std::span<double> out,
                                        std::size_t n_rhs) const;

 private:
  explicit PdSensBacksolver(std::shared_ptr<SolveRun> run);

  [[nodiscard]] bool fits(std::span<const double> rhs, std::span<const double> out,
                          std::size_t n_rhs) const;
  /// One pass over the factor for all of `rhs`; nothing if no factor of K can be used that way.
  [[nodiscard]] std::optional<bool> solve_together(std::span<const double> rhs,
                                                   std::span<double> out) const;
  [[nodiscard]] bool solve_one_by_one(std::span<const double> rhs, std::span<double> out) const;

  std::shared_ptr<SolveRun> run_;
  BlockDims block_dims_{};
  std::size_t kkt_dim_ = 0;
  std::optional<NlpUnscaling> unscaling_;  ///< Absent if the problem was solved unscaled.
};

}  // namespace tarsel
