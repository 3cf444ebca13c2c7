#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/check.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/linalg/matrix.h"

namespace tarsel {

/// The positions of the entries of a sparse matrix: 1-based, in any order, repeats allowed. They
/// are checked here once, so that products can trust them.
class TripletSpace {
 public:
  [[nodiscard]] Index n_rows() const { return n_rows_; }
  [[nodiscard]] Index n_cols() const { return n_cols_; }
  [[nodiscard]] Index nonzeros() const { return static_cast<Index>(irows_.size()); }
  [[nodiscard]] std::span<const Index> irows() const { return irows_; }
  [[nodiscard]] std::span<const Index> jcols() const { return jcols_; }

 protected:
  TripletSpace(const char* name, Index n_rows, Index n_cols, std::vector<Index> irows,
               std::vector<Index> jcols);

 private:
  Index n_rows_;
  Index n_cols_;
  std::vector<Index> irows_;
  std::vector<Index> jcols_;
};

/// The structure that general triplet matrices share.
class GenTMatrixSpace : public TripletSpace {
 public:
  GenTMatrixSpace(Index n_rows, Index n_cols, std::vector<Index> irows, std::vector<Index> jcols)
      : TripletSpace("GenTMatrixSpace", n_rows, n_cols, std::move(irows), std::move(jcols)) {}
};

/// The structure that symmetric triplet matrices share.
class SymTMatrixSpace : public TripletSpace {
 public:
  SymTMatrixSpace(Index dim, std::vector<Index> irows, std::vector<Index> jcols)
      : TripletSpace("SymTMatrixSpace", dim, dim, std::move(irows), std::move(jcols)) {}

  [[nodiscard]] Index dim() const { return n_rows(); }
};

/// What both triplet kinds hold: a shared structure and one value for each entry, at first 0.
template <class Interface, class Space>
class TripletMatrix : public Interface {
 public:
  [[nodiscard]] const std::shared_ptr<const Space>& space() const { return space_; }
  [[nodiscard]] Index nonzeros() const { return space_->nonzeros(); }
  [[nodiscard]] std::span<const Index> irows() const { return space_->irows(); }
  [[nodiscard]] std::span<const Index> jcols() const { return space_->jcols(); }
  [[nodiscard]] std::span<const double> values() const { return values_; }

  /// Whether the values have been written, or there are none to write.
  [[nodiscard]] bool initialized() const { return written_ || values_.empty(); }

  /// The values for writing. The tag is renewed now, so finish before the matrix is used again.
  [[nodiscard]] std::span<double> values_mut() {
    this->mark_changed();
    written_ = true;
    return values_;
  }

  void set_values(std::span<const double> values) {
    base::check(values.size() == values_.size(), "set_values: one value for each triplet");
    std::copy(values.begin(), values.end(), values_mut().begin());
  }

 protected:
  // `space` is a reference so that the caller can still read the shape from it.
  template <class... Shape>
  TripletMatrix(std::shared_ptr<const Space>&& space, Matrix::Kind kind, Shape... shape)
      : Interface(kind, shape...), space_(std::move(space)), values_(space_->irows().size()) {}

 private:
  [[nodiscard]] bool has_valid_numbers_impl() const final {
    return std::isfinite(blas1::asum(values_));
  }

  std::shared_ptr<const Space> space_;
  std::vector<double> values_;
  bool written_ = false;
};

/// A general sparse matrix; entries at the same position add up.
class GenTMatrix final : public TripletMatrix<Matrix, GenTMatrixSpace> {
 public:
  static constexpr Kind kKind = Kind::GeneralTriplet;

  explicit GenTMatrix(std::shared_ptr<const GenTMatrixSpace> space);

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;
  void trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  void compute_col_amax_impl(Vector& out, bool init) const override;
};

/// A symmetric sparse matrix: an entry off the diagonal, in either triangle, stands for its
/// mirror image too, and entries at the same position add up.
class SymTMatrix final : public TripletMatrix<SymMatrix, SymTMatrixSpace> {
 public:
  static constexpr Kind kKind = Kind::SymmetricTriplet;

  explicit SymTMatrix(std::shared_ptr<const SymTMatrixSpace> space);

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
};

}  // namespace tarsel
