/*
 * Computes how a converged point reacts to shifts of pinned equalities, using natural-unit solves
 * of the back-solver. A parametric step needs one solve for the combined shift, while the reduced
 * Hessian needs one for each distinct pinned row. Both check first that the pins lie inside the
 * KKT system, and the eigenvalue variant decomposes the matrix that the plain one returns.
 */
#include "tarsel/sensitivity/sens_application.h"

#include <utility>

#include "tarsel/linalg/symmetric_eigen.h"

namespace tarsel {

SensApplication::Outcome<std::vector<double>> SensApplication::parametric_step(
    std::span<const double> deltas) const {
  const base::Unexpected failure{"SensApplication::parametric_step failed"};
  if (deltas.size() != schur_.n_pins() || !pins_fit()) return failure;
  std::vector<double> rhs(backsolver_.kkt_dim(), 0.0);
  // Shifts are added, not assigned, because pins may share a row: 0.1 and 0.2 on the same row act
  // as 0.3.
  for (std::size_t k = 0; k < deltas.size(); ++k) rhs[pin(k).column] += deltas[k] * pin(k).value;
  std::vector<double> step(rhs.size());
  if (!backsolver_.solve_natural(rhs, step)) return failure;
  return step;
}

SensApplication::Outcome<std::vector<double>> SensApplication::compute_reduced_hessian() const {
  std::vector<double> hessian;
  if (!fill_reduced_hessian(hessian)) {
    return base::Unexpected{"SensApplication::compute_reduced_hessian failed"};
  }
  return hessian;
}

SensApplication::Outcome<DecomposedHessian> SensApplication::compute_reduced_hessian_eigen() const {
  const base::Unexpected failure{"SensApplication::compute_reduced_hessian_eigen failed"};
  DecomposedHessian result;
  if (!fill_reduced_hessian(result.matrix)) return failure;
  result.eigenvalues.resize(schur_.n_pins());
  result.eigenvectors.resize(result.matrix.size());
  if (!symmetric_eigen(result.matrix, schur_.n_pins(), result.eigenvalues, result.eigenvectors)) {
    return failure;
  }
  return result;
}

// IndexSchurData does not know the size of the KKT system, so its columns are compared with it
// here, before they index a flat vector.
bool SensApplication::pins_fit() const {
  for (std::size_t k = 0; k < schur_.n_pins(); ++k) {
    if (pin(k).column >= backsolver_.kkt_dim()) return false;
  }
  return true;
}

// One back-solve for each distinct row. Its solution is read off at once, for all pins of that row,
// so that only one long vector is held at a time.
bool SensApplication::fill_reduced_hessian(std::vector<double>& hessian) const {
  if (!pins_fit()) return false;
  const std::size_t n = schur_.n_pins();
  hessian.resize(n * n);
  std::vector<double> unit(backsolver_.kkt_dim(), 0.0);
  std::vector<double> solution(unit.size());
  std::vector<bool> solved(unit.size(), false);
  // For pins on rows {8, 3, 8}, the first pass fills columns 0 and 2, the second fills column 1
  // and the third is skipped.
  for (std::size_t first = 0; first < n; ++first) {
    const std::size_t row = pin(first).column;
    if (solved[row]) continue;
    unit[row] = 1.0;
    if (!backsolver_.solve_natural(unit, solution)) return false;
    // Without this reset, the next right-hand side would hold two ones and mix two columns.
    unit[row] = 0.0;
    solved[row] = true;

    // Starting at `first` misses nothing: an earlier pin on this row would have marked it as
    // solved.
    for (std::size_t j = first; j < n; ++j) {
      if (pin(j).column != row) continue;
      for (std::size_t i = 0; i < n; ++i) {
        hessian[j * n + i] = obj_scal_ * pin(i).value * pin(j).value * solution[pin(i).column];
      }
    }
  }
  return true;
}

std::vector<double> scale_reduced_hessian(std::vector<double> hessian,
                                          std::span<const double> pin_g_scaling,
                                          double obj_scaling) {
  const std::size_t n = pin_g_scaling.size();
  if (hessian.size() != n * n) return hessian;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      // Undoes the factors of the natural solve, which multiplied the right-hand side by gⱼ and
      // the solution by gᵢ / obj_scaling. With obj_scaling 2 and g = {4, 0.5}, entry (0, 0) is
      // multiplied by 0.125 and entry (0, 1) by 1.
      hessian[j * n + i] *= obj_scaling / (pin_g_scaling[i] * pin_g_scaling[j]);
    }
  }
  return hessian;
}

}  // namespace tarsel
