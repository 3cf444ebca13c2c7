#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// A dense matrix, stored row by row.
class RowMatrix {
 public:
  RowMatrix() = default;

  /// The zero matrix.
  RowMatrix(std::size_t rows, std::size_t cols);

  [[nodiscard]] std::size_t rows() const { return rows_; }
  [[nodiscard]] std::size_t cols() const { return cols_; }

  [[nodiscard]] double& operator()(std::size_t i, std::size_t j) { return values_[i * cols_ + j]; }
  [[nodiscard]] double operator()(std::size_t i, std::size_t j) const {
    return values_[i * cols_ + j];
  }

  [[nodiscard]] Slice row(std::size_t i) { return values().subspan(i * cols_, cols_); }
  [[nodiscard]] ConstSlice row(std::size_t i) const { return values().subspan(i * cols_, cols_); }
  [[nodiscard]] Slice values() { return values_; }
  [[nodiscard]] ConstSlice values() const { return values_; }

  [[nodiscard]] RowMatrix transposed() const;

 private:
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<double> values_;
};

[[nodiscard]] RowMatrix operator*(const RowMatrix& a, const RowMatrix& b);

/// F·X·Fᵀ for a symmetric X; the result is exactly symmetric.
[[nodiscard]] RowMatrix congruence(const RowMatrix& F, const RowMatrix& X);

/// X = Σ values[k]·v_k·v_kᵀ, the values ascending and v_k being row k of `vectors`.
struct Spectrum {
  std::vector<double> values;
  RowMatrix vectors;
};

/// Nothing when the symmetric X has a non-finite entry or the eigensolver does not converge.
[[nodiscard]] std::optional<Spectrum> spectrum(const RowMatrix& X);

}  // namespace tarsel::convex
