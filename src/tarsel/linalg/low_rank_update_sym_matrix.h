#pragma once

#include <memory>

#include "tarsel/linalg/matrix.h"
#include "tarsel/linalg/multi_vector_matrix.h"

namespace tarsel {

/// The form of a low-rank update matrix.
struct LowRankUpdateSymMatrixSpace {
  Index dim = 0;
  SharedMatrix p_lowrank = nullptr;  ///< The projection P (dim × k), if there is one.
  bool reduced_diag = false;         ///< With P: D has k entries instead of dim.
};

/// A quasi-Newton matrix in factored form, one of
///
///     D + V·Vᵀ − U·Uᵀ,    D + P·(V·Vᵀ − U·Uᵀ)·Pᵀ,    P·(D + V·Vᵀ − U·Uᵀ)·Pᵀ.
///
/// It offers no row or column maxima.
class LowRankUpdateSymMatrix final : public SymMatrix {
 public:
  static constexpr Kind kKind = Kind::LowRankUpdate;
  using Columns = std::shared_ptr<const MultiVectorMatrix>;

  /// `d` is required; a null `v` or `u` leaves its term out.
  LowRankUpdateSymMatrix(LowRankUpdateSymMatrixSpace space, SharedVector d, Columns v, Columns u);

  [[nodiscard]] const SharedMatrix& p_lowrank() const { return space_.p_lowrank; }
  [[nodiscard]] bool reduced_diag() const { return space_.reduced_diag; }
  [[nodiscard]] const SharedVector& d() const { return d_; }
  [[nodiscard]] const Columns& v() const { return v_; }
  [[nodiscard]] const Columns& u() const { return u_; }

  void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const override;

 private:
  void compute_row_amax_impl(Vector& out, bool init) const override;
  [[nodiscard]] bool has_valid_numbers_impl() const override;

  /// y ← α·D·x + β·y.
  void mult_diagonal(double alpha, const Vector& x, double beta, Vector& y) const;
  /// y ← y + α·(V·Vᵀ − U·Uᵀ)·x.
  void add_low_rank_terms(double alpha, const Vector& x, Vector& y) const;
  [[nodiscard]] OwnedVector make_reduced_vector() const;

  LowRankUpdateSymMatrixSpace space_;
  SharedVector d_;
  Columns v_;
  Columns u_;
};

}  // namespace tarsel
