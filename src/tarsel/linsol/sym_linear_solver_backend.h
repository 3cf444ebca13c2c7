#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/linsol/factor_export.h"
#include "tarsel/linsol/sym_solver_status.h"

namespace tarsel {

/// The layout in which a backend wants the structure and the values of a matrix.
enum class MatrixFormat : std::uint8_t {
  TripletFormat,         ///< 1-based pairs, each standing for its mirror too; repeats add up.
  CsrFormat0Offset,      ///< Compressed rows of one triangle, 0-based.
  CsrFormat1Offset,      ///< Compressed rows of one triangle, 1-based.
  CsrFullFormat0Offset,  ///< Compressed rows of both triangles, 0-based.
  CsrFullFormat1Offset,  ///< Compressed rows of both triangles, 1-based.
};

/// A direct solver for sparse symmetric indefinite systems A·x = b.
///
/// Call `initialize_structure` once per pattern. For each matrix, write its values into
/// `values_mut` and call `multi_solve` with `new_matrix`; later calls without it reuse the factor.
class SymLinearSolverBackend {
 public:
  virtual ~SymLinearSolverBackend() = default;

  /// Announces the pattern, in `matrix_format`, and sizes the value array to `nnz` zeros.
  virtual SymSolverStatus initialize_structure(Index dim, Index nnz, std::span<const Index> ia,
                                               std::span<const Index> ja) = 0;

  /// The matrix values, in the order of the structure.
  virtual std::span<double> values_mut() = 0;

  /// Factors the values if `new_matrix`, then overwrites the `nrhs` right-hand sides, stored one
  /// after another, with their solutions. With `check_neg_evals`, a new factor must have
  /// `expected_neg` negative eigenvalues. `ia` and `ja` repeat the structure and may be ignored.
  virtual SymSolverStatus multi_solve(bool new_matrix, std::span<const Index> ia,
                                      std::span<const Index> ja, Index nrhs, std::span<double> rhs,
                                      bool check_neg_evals, Index expected_neg) = 0;

  /// The number of negative eigenvalues of the last factorization; 0 before the first.
  [[nodiscard]] virtual Index number_of_neg_evals() const = 0;

  /// Asks for a more accurate next factorization. False if the backend has none to offer.
  virtual bool increase_quality() = 0;

  /// Whether `number_of_neg_evals` and the inertia check mean anything.
  [[nodiscard]] virtual bool provides_inertia() const = 0;

  [[nodiscard]] virtual MatrixFormat matrix_format() const = 0;

  /// Whether `determine_dependent_rows` is implemented.
  [[nodiscard]] virtual bool provides_degeneracy_detection() const = 0;

  /// Replaces `deps` with the ascending 0-based indices of the rows that must go for the others
  /// to be linearly independent. The matrix is general and given as 1-based triplets.
  virtual SymSolverStatus determine_dependent_rows(Index n_rows, Index n_cols,
                                                   std::span<const Index> irn,
                                                   std::span<const Index> jcn,
                                                   std::span<const double> values,
                                                   std::vector<Index>& deps) = 0;

  /// A copy of the current factor, or nothing if there is none.
  [[nodiscard]] virtual std::optional<FactorExport> export_factor(bool include_values) const = 0;
};

}  // namespace tarsel
