#pragma once

#include <span>
#include <vector>

#include "tarsel/linalg/matrix.h"

namespace tarsel {

/// The places that the entries of a short vector take in a long one.
class ExpansionMatrixSpace {
 public:
  /// `positions`, counted from `offset`, has one entry for each entry of the short vector.
  ExpansionMatrixSpace(Index n_large, std::vector<Index> positions, Index offset = 0);

  [[nodiscard]] Index n_large() const { return n_large_; }
  [[nodiscard]] Index n_small() const { return static_cast<Index>(expanded_pos_.size()); }

  /// The 0-based long position of each short entry.
  [[nodiscard]] std::span<const Index> expanded_pos() const { return expanded_pos_; }

  /// The last short entry at each long position, −1 where there is none.
  [[nodiscard]] std::vector<Index> compressed_pos() const;

 private:
  Index n_large_;
  std::vector<Index> expanded_pos_;
};

/// The 0/1 matrix P that scatters a short dense vector into a long one; Pᵀ gathers.
class ExpansionMatrix final : public Matrix {
 public:
  static constexpr Kind kKind = Kind::Expansion;

  explicit ExpansionMatrix(ExpansionMatrixSpace space);

  [[nodiscard]] const ExpansionMatrixSpace& space() const { return space_; }
  [[nodiscard]] std::span<const Index> expanded_pos() const { return space_.expanded_pos(); }

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;
  void trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;
  void add_mult_quotient(double alpha, const Vector& s, const Vector& z, Vector& x) const override;
  void trans_mult_combine(double alpha, const Vector& s, const Vector& r, const Vector& z,
                          const Vector& d, Vector& x) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  void compute_col_amax_impl(Vector& out, bool init) const override;
  [[nodiscard]] bool has_valid_numbers_impl() const override { return true; }

  ExpansionMatrixSpace space_;
};

}  // namespace tarsel
