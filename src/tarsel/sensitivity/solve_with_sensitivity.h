#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarsel/application/voziz_application.h"
#include "tarsel/state/pd_perturbation.h"

namespace tarsel {

/// What is to be evaluated at the solution; `SensApplication` defines the quantities.
struct SensRequest {
  std::vector<Index> pin_constraint_indices;  ///< Equalities, in the user's numbering.
  std::optional<std::vector<double>> deltas = std::nullopt;  ///< One for each pin; asks for a step.
  bool compute_reduced_hessian = false;
  bool rh_eigendecomp = false;  ///< Acts only with `compute_reduced_hessian`.
  std::optional<double> sens_boundcheck = std::nullopt;  ///< The tolerance of `boundcheck`.
  double obj_scal = 1.0;
};

/// Only the status is set unless the solve converged. The evaluation stops at its first failure,
/// and what it had found until then stays.
struct SensResult {
  using Values = std::optional<std::vector<double>>;

  ApplicationStatus status = ApplicationStatus::InternalError;
  std::optional<double> obj_scaling_factor;
  std::optional<PdPerturbation> kkt_perturbations;  ///< Of the main loop's last factorization.
  Values pin_g_scaling;
  Values dx;       ///< The step of the user's free variables.
  Values dx_full;  ///< The step of the whole primal-dual vector.
  Values reduced_hessian;
  Values reduced_hessian_scaled;
  Values reduced_hessian_eigenvalues;
  Values reduced_hessian_eigenvectors;
  std::optional<std::string> error;
};

/// Solves `problem` and evaluates the request at the solution that the problem receives. It takes
/// over the application's convergence hook and leaves it empty.
[[nodiscard]] SensResult solve_with_sensitivity(VozizApplication& application,
                                                const SensRequest& request,
                                                const std::shared_ptr<TNLP>& problem);

}  // namespace tarsel
