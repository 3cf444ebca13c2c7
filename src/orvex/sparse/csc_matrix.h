#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "orvex/sparse/error.h"
#include "orvex/sparse/pattern.h"

namespace orvex {

/// A symmetric matrix stored by its lower triangle in compressed columns, rows strictly ascending.
///
/// The pattern is frozen and shared between copies, so a solver recognises it at no cost; the
/// values may be rewritten freely.
class CscMatrix {
 public:
  /// Builds the matrix from 0-based lower-triangle triplets; duplicates sum in input order.
  /// `positions`, if given, receives the place of every triplet in `values()`.
  [[nodiscard]] static Result<CscMatrix> from_triplets(Index n, std::span<const Index> rows,
                                                       std::span<const Index> cols,
                                                       std::span<const double> values,
                                                       std::vector<Index>* positions = nullptr);

  /// Takes ready compressed columns. They are validated, never sorted or repaired.
  [[nodiscard]] static Result<CscMatrix> from_raw(Index n, std::vector<Index> col_ptr,
                                                  std::vector<Index> row_idx,
                                                  std::vector<double> values);

  /// Gives the triplets that built this matrix new values; `positions` is from `from_triplets`.
  void assign_triplet_values(std::span<const Index> positions, std::span<const double> values);

  [[nodiscard]] Index n() const { return pattern_->n; }
  [[nodiscard]] Index nnz() const { return pattern_->nnz(); }
  [[nodiscard]] std::span<const Index> col_ptr() const { return pattern_->col_ptr; }
  [[nodiscard]] std::span<const Index> row_idx() const { return pattern_->row_idx; }
  [[nodiscard]] std::span<const double> values() const { return values_; }
  [[nodiscard]] std::span<double> values() { return values_; }
  [[nodiscard]] const CscPattern& pattern() const { return *pattern_; }
  [[nodiscard]] const std::shared_ptr<const CscPattern>& shared_pattern() const { return pattern_; }

  /// Calls `visit(row, column, value)` for every stored entry, in storage order.
  template <class Visitor>
  void for_each_entry(Visitor&& visit) const {
    const Index* starts = pattern_->col_ptr.data();
    const Index* rows = pattern_->row_idx.data();
    const double* entries = values_.data();
    for (Index j = 0, order = n(); j < order; ++j) {
      for (Index k = starts[j], end = starts[j + 1]; k < end; ++k) visit(rows[k], j, entries[k]);
    }
  }

  /// y ← A·x, with A the full symmetric matrix.
  void sym_matvec(std::span<const double> x, std::span<double> y) const;

  /// yⱼ ← `finish(j, (A·x)ⱼ)` for ascending j, in the same pass.
  template <class Finish>
  void sym_matvec(const double* x, double* y, Finish&& finish) const {
    const Index* starts = pattern_->col_ptr.data();
    const Index* rows = pattern_->row_idx.data();
    const double* entries = values_.data();
    std::fill_n(y, n(), 0.0);
    for (Index j = 0, order = n(); j < order; ++j) {
      const double x_j = x[j];
      double y_j = y[j];
      Index k = starts[j];
      const Index end = starts[j + 1];
      if (k < end && rows[k] == j) y_j += entries[k++] * x_j;
      for (; k < end; ++k) {
        const double entry = entries[k];
        y_j += entry * x[rows[k]];
        y[rows[k]] += entry * x_j;
      }
      y[j] = finish(j, y_j);
    }
  }

  /// The pattern of A + Aᵀ, or an error if it has more entries than an `Index` can count.
  [[nodiscard]] Result<SymmetricPattern> symmetric_pattern() const;

  /// Writes the lower triangle into the column-major n×n `image`; all else becomes zero.
  void to_dense_lower(std::span<double> image) const;

 private:
  CscMatrix(CscPattern pattern, std::vector<double> values);

  std::shared_ptr<const CscPattern> pattern_;
  std::vector<double> values_;
};

}  // namespace orvex
