#pragma once

#include <optional>

#include "tarsel/state/iterates_vector.h"

namespace tarsel {

class PdFullSpaceSolver;
class VozizCalculatedQuantities;
struct VozizData;

/// Forms the right-hand sides of the primal-dual system at the current iterate and has them solved.
/// A direction that cannot be computed leaves the one stored before it in place.
class PdSearchDirCalc {
 public:
  /// `pd_solver` must outlive the object.
  explicit PdSearchDirCalc(PdFullSpaceSolver& pd_solver, bool mehrotra_algorithm = false)
      : pd_solver_(&pd_solver), mehrotra_algorithm_(mehrotra_algorithm) {}

  /// Stores the Newton step of the barrier problem in `data.delta`. With `mehrotra_algorithm` it
  /// is the corrector step to `data.delta_aff`, if there is one.
  [[nodiscard]] bool compute_search_direction(VozizData& data, const VozizCalculatedQuantities& cq,
                                              const VozizNlp& nlp);

  /// Stores the Newton step for μ = 0 in `data.delta_aff`.
  [[nodiscard]] bool compute_affine_direction(VozizData& data, const VozizCalculatedQuantities& cq,
                                              const VozizNlp& nlp);

  /// Stores in `data.delta_cen` the direction for which delta_aff + σ·delta_cen is the Newton step
  /// for μ = σ·(average complementarity).
  [[nodiscard]] bool compute_centering_direction(VozizData& data,
                                                 const VozizCalculatedQuantities& cq,
                                                 const VozizNlp& nlp);

  /// The second-order correction: the Newton step with `c_soc` and `dms_soc` in place of c and
  /// d − s. `soc_method` 1 also multiplies the gradient of the Lagrangian by `alpha_soc`.
  [[nodiscard]] std::optional<IteratesVector> compute_soc_step(
      VozizData& data, const VozizCalculatedQuantities& cq, const VozizNlp& nlp,
      const Vector& c_soc, const Vector& dms_soc, double alpha_soc, int soc_method);

 private:
  PdFullSpaceSolver* pd_solver_;
  bool mehrotra_algorithm_;
};

}  // namespace tarsel
