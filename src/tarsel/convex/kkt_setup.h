#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tarsel/convex/condensed_factorization.h"
#include "tarsel/convex/iterate.h"
#include "tarsel/convex/kkt_system.h"
#include "tarsel/convex/residuals.h"
#include "tarsel/convex/settings.h"
#include "tarsel/linsol/orvex_config.h"

namespace tarsel::convex {

/// The orvex backend as the environment configures it, but serial if the policy says so and with a
/// pivot tolerance of at least `least_pivtol`. Its messages call the matrix `matrix_name`.
[[nodiscard]] std::unique_ptr<SymLinearSolverBackend> make_backend(
    BackendPolicy policy, double least_pivtol = 0.0, std::string_view matrix_name = kKktMatrix);

/// A KKT matrix with its factorization, whose symbolic analysis serves every later refactorization.
class KktSetup {
 public:
  /// Analyses and factors `system`; nothing when that fails.
  [[nodiscard]] static std::optional<KktSetup> create(
      KktSystem system, std::unique_ptr<SymLinearSolverBackend> backend);

  /// Its values may change between factorizations, its structure may not.
  [[nodiscard]] KktSystem& system() { return system_; }
  [[nodiscard]] const KktSystem& system() const { return system_; }
  [[nodiscard]] std::size_t dim() const { return system_.dim(); }

  /// Factors the system's current values.
  [[nodiscard]] bool factor();

  /// Whether the last factorization is known to have fewer negative eigenvalues than this.
  [[nodiscard]] bool has_fewer_negative_eigenvalues(std::size_t expected) const;

  /// Overwrites a right-hand side of length `dim()` with the solution.
  [[nodiscard]] bool solve(Slice v);

  /// The same with iterative refinement. Returns the last ‖residual‖∞ / (1 + ‖right-hand side‖∞).
  [[nodiscard]] std::optional<double> hsde_solve(Slice v);

 private:
  KktSetup(KktSystem system, CondensedFactorization factorization);

  KktSystem system_;
  CondensedFactorization factorization_;
  std::vector<double> rhs_;
  std::vector<double> correction_;
};

/// The model's KKT matrix, factored with the cone blocks of s = z = e; nothing when that fails.
[[nodiscard]] std::optional<KktSetup> setup_kkt(const ConicModel& model, double static_reg,
                                                BackendPolicy policy);

/// The right-hand side (−r_x, −r_y, w − r_z, 0) of a Newton step.
void kkt_rhs(const Residuals& residuals, ConstSlice w, Slice rhs);

/// Copies a KKT solution into the x, y and z of a direction; the extra rows are dropped.
void split_direction(ConstSlice solution, Direction& direction);

}  // namespace tarsel::convex
