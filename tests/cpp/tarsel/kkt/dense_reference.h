#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "support/scripted_backend.h"
#include "tarsel/kkt/std_aug_system_solver.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/triplet.h"

// Small dense matrices as lists of rows: the tests' own way to write a KKT system down.

namespace tarsel::testing {

using Numbers = std::vector<double>;
using Rows = std::vector<Numbers>;

inline SharedVector shared_vector(const Numbers& values) {
  return std::make_shared<DenseVector>(values);
}

inline Rows diagonal(const Numbers& values, double shift = 0.0) {
  Rows rows(values.size(), Numbers(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) rows[i][i] = values[i] + shift;
  return rows;
}

/// Adds factor·block to `matrix`, from row `top` and column `left` on.
inline void add_block(Rows& matrix, std::size_t top, std::size_t left, const Rows& block,
                      double factor = 1.0) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    for (std::size_t j = 0; j < block[i].size(); ++j) {
      matrix[top + i][left + j] += factor * block[i][j];
    }
  }
}

/// Adds `block` as above, and its transpose at the mirrored place.
inline void add_mirrored(Rows& matrix, std::size_t top, std::size_t left, const Rows& block) {
  add_block(matrix, top, left, block);
  for (std::size_t i = 0; i < block.size(); ++i) {
    for (std::size_t j = 0; j < block[i].size(); ++j) matrix[left + j][top + i] += block[i][j];
  }
}

/// ‖matrix·x − b‖∞.
inline double residual(const Rows& matrix, const Numbers& x, Numbers b) {
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    for (std::size_t j = 0; j < matrix.size(); ++j) b.at(i) -= matrix[i][j] * x.at(j);
  }
  return base::norm_inf(b);
}

/// The nonzero entries of a matrix, or of its lower triangle.
inline KktTriplet triplets(const Rows& rows, bool lower_only) {
  KktTriplet result;
  for (Index i = 0; i < std::ssize(rows); ++i) {
    for (Index j = 0; j < (lower_only ? i + 1 : std::ssize(rows[i])); ++j) {
      if (rows[i][j] == 0.0) continue;
      result.irn.push_back(i + 1);
      result.jcn.push_back(j + 1);
      result.vals.push_back(rows[i][j]);
    }
  }
  return result;
}

inline SharedMatrix general_matrix(const Rows& rows, Index n_cols) {
  const KktTriplet entries = triplets(rows, /*lower_only=*/false);
  auto matrix = std::make_shared<GenTMatrix>(
      std::make_shared<GenTMatrixSpace>(rows.size(), n_cols, entries.irn, entries.jcn));
  matrix->set_values(entries.vals);
  return matrix;
}

inline SharedSymMatrix symmetric_matrix(const Rows& rows) {
  const KktTriplet entries = triplets(rows, /*lower_only=*/true);
  auto matrix = std::make_shared<SymTMatrix>(
      std::make_shared<SymTMatrixSpace>(rows.size(), entries.irn, entries.jcn));
  matrix->set_values(entries.vals);
  return matrix;
}

inline std::unique_ptr<StdAugSystemSolver> standard_solver(BackendScript& script) {
  return std::make_unique<StdAugSystemSolver>(
      TSymLinearSolver(std::make_unique<ScriptedBackend>(script)));
}

}  // namespace tarsel::testing
