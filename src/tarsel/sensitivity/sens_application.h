#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "tarsel/sensitivity/index_schur_data.h"
#include "tarsel/sensitivity/pd_sens_backsolver.h"

namespace tarsel {

/// A square matrix over the pins with its spectrum. Both matrices are stored by columns.
struct DecomposedHessian {
  std::vector<double> matrix;
  std::vector<double> eigenvalues;  ///< Ascending.
  std::vector<double> eigenvectors;
};

/// How a converged point depends on the right-hand sides p of pinned equalities g(x) = p, in
/// natural units. K is the matrix of the back-solver, which must outlast this, and B picks the
/// pinned rows.
class SensApplication {
 public:
  /// A result, or a message that names what failed.
  template <class T>
  using Outcome = base::Expected<T, std::string>;

  SensApplication(const PdSensBacksolver& backsolver, IndexSchurData schur, double obj_scal = 1.0)
      : backsolver_(backsolver), schur_(std::move(schur)), obj_scal_(obj_scal) {}

  /// K⁻¹·Bᵀ·δ: the first-order change of the whole primal-dual vector when p changes by δ.
  [[nodiscard]] Outcome<std::vector<double>> parametric_step(std::span<const double> deltas) const;

  /// obj_scal·B·K⁻¹·Bᵀ by columns, symmetric up to rounding. B·K⁻¹·Bᵀ is the derivative of the
  /// pins' multipliers by p, and so the *negative* Hessian of the optimal objective value.
  [[nodiscard]] Outcome<std::vector<double>> compute_reduced_hessian() const;
  [[nodiscard]] Outcome<DecomposedHessian> compute_reduced_hessian_eigen() const;

 private:
  [[nodiscard]] IndexSchurData::Entry pin(std::size_t k) const { return *schur_.get_row(k); }
  [[nodiscard]] bool pins_fit() const;
  [[nodiscard]] bool fill_reduced_hessian(std::vector<double>& hessian) const;

  const PdSensBacksolver& backsolver_;
  IndexSchurData schur_;
  double obj_scal_;
};

/// The reduced Hessian of the scaled problem: entry (i, j) times obj_scaling / (gᵢ·gⱼ). A matrix
/// whose order is not the number of factors g stays as it is.
[[nodiscard]] std::vector<double> scale_reduced_hessian(std::vector<double> hessian,
                                                        std::span<const double> pin_g_scaling,
                                                        double obj_scaling);

}  // namespace tarsel
