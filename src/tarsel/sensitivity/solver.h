#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "tarsel/application/voziz_application.h"
#include "tarsel/sensitivity/pd_sens_backsolver.h"

namespace tarsel {

struct SolverError {
  enum class Kind { NotConverged, DimensionMismatch, BackSolveFailed, SensitivityFailed };

  Kind kind;
  std::string message;
};

/// The factors by which the algorithm scaled a problem. Rows that were not scaled have none.
struct ScalingFactors {
  double obj = 1.0;
  std::optional<std::vector<double>> c_scale;
  std::optional<std::vector<double>> d_scale;
};

/// Solves a problem and keeps the converged run, to answer any number of questions about the
/// solution for one factorization in all. `PdSensBacksolver` and `SensApplication` define the
/// answers. Pins are numbers of the user's equality constraints.
class Solver {
 public:
  template <class T>
  using Answer = base::Expected<T, SolverError>;

  Solver(VozizApplication application, std::shared_ptr<TNLP> problem)
      : application_(std::move(application)), problem_(std::move(problem)) {}

  /// Forgets the earlier run, whatever becomes of this one.
  ApplicationStatus solve();
  [[nodiscard]] const SolveStatistics& statistics() const { return application_.statistics; }

  /// Whether there is a run to ask about. Only the interior-point method leaves one.
  [[nodiscard]] bool converged() const { return capture_.has_value(); }
  [[nodiscard]] std::optional<std::size_t> kkt_dim() const;
  [[nodiscard]] std::optional<BlockDims> block_dims() const;
  [[nodiscard]] Answer<ScalingFactors> nlp_scaling() const;
  [[nodiscard]] Answer<PdPerturbation> kkt_perturbations() const;

  /// lhs ← K⁻¹·rhs, in natural units unless `scaled`.
  Answer<void> kkt_solve(std::span<const double> rhs, std::span<double> lhs, bool scaled) const;
  Answer<void> kkt_solve_many(std::span<const double> rhs, std::span<double> lhs, std::size_t n_rhs,
                              bool scaled) const;

  /// The step of the user's free variables.
  Answer<std::vector<double>> parametric_step(std::span<const Index> pins,
                                              std::span<const double> deltas) const;
  Answer<std::vector<double>> reduced_hessian(std::span<const Index> pins, double obj_scal) const;
  Answer<std::vector<double>> reduced_hessian_scaled(std::span<const Index> pins,
                                                     double obj_scal) const;

 private:
  void capture_kkt_factor(const std::shared_ptr<SolveRun>& run);
  Answer<PinnedRows> pinned_rows(std::span<const Index> pins) const;

  VozizApplication application_;
  std::shared_ptr<TNLP> problem_;
  std::optional<PdSensBacksolver> capture_;
};

}  // namespace tarsel
