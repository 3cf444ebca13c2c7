#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tarsel/convex/sparse_rows.h"
#include "tarsel/linsol/sym_factorization.h"

namespace tarsel::convex {

/// The factorization of a KKT matrix whose bound rows are eliminated beforehand.
///
/// A bound row holds one coefficient g and a negative diagonal entry −d, and nothing else refers to
/// it. Eliminating it adds g²/d to the diagonal of its variable and causes no fill. Such rows are
/// often half of all, and the sparse solver would spend a front on each.
class CondensedFactorization {
 public:
  /// Analyses and factors the lower triangle `matrix`, whose rows end with their diagonal entries.
  /// `bound_rows` ascend and follow the rows of all variables. Nothing when the factorization
  /// fails.
  [[nodiscard]] static std::optional<CondensedFactorization> create(
      const SparseRows& matrix, std::span<const Index> bound_rows,
      std::unique_ptr<SymLinearSolverBackend> backend);

  /// What the messages of allocation failures call the matrix that is factored: the KKT matrix
  /// itself when no row is eliminated.
  [[nodiscard]] static std::string_view matrix_name(std::span<const Index> bound_rows);

  /// Factors a matrix with the same pattern.
  [[nodiscard]] bool refactor(const SparseRows& matrix);

  /// Overwrites a right-hand side of the whole matrix with the solution.
  [[nodiscard]] bool solve(Slice v);

  /// Of the whole matrix; nothing when the backend does not tell.
  [[nodiscard]] std::optional<std::size_t> negative_eigenvalues() const;

 private:
  struct EliminatedRow {
    Index row = 0;
    Index variable = 0;
    double coefficient = 0.0;
    double inverse_pivot = 0.0;
  };

  /// The entries of the kept rows, renumbered from 1.
  struct Triplets {
    Index dim = 0;
    std::vector<Index> rows;
    std::vector<Index> cols;
    std::vector<double> values;
  };

  CondensedFactorization(const SparseRows& matrix, std::span<const Index> bound_rows);

  [[nodiscard]] Triplets kept_triplets(const SparseRows& matrix) const;

  /// Fills `values_` and the eliminated rows.
  void condense(const SparseRows& matrix);

  std::vector<EliminatedRow> eliminated_;
  std::vector<Index> kept_rows_;
  std::vector<double> values_;
  std::vector<double> rhs_;
  std::optional<SymFactorization> factorization_;
};

}  // namespace tarsel::convex
