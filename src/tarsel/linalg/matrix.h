#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tarsel/common/types.h"
#include "tarsel/linalg/tag.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

/// A linear operator M on vectors. Its tag is renewed whenever its numbers change. In the
/// products an output is never also an input, and with β = 0 it need not have values.
class Matrix : public Tagged {
 public:
  enum class Kind : std::uint8_t {
    GeneralTriplet,
    SymmetricTriplet,
    Diagonal,
    Identity,
    Expansion,
    Compound,
    LowRankUpdate,
  };

  virtual ~Matrix() = default;

  [[nodiscard]] Index n_rows() const { return n_rows_; }
  [[nodiscard]] Index n_cols() const { return n_cols_; }

  /// This matrix as the given concrete class, or null if it is of another kind.
  template <class Concrete>
  [[nodiscard]] const Concrete* as() const {
    return kind_ == Concrete::kKind ? static_cast<const Concrete*>(this) : nullptr;
  }

  /// y ← α·M·x + β·y.
  virtual void mult_vector(double alpha, const Vector& x, double beta, Vector& y) const = 0;

  /// y ← α·Mᵀ·x + β·y.
  virtual void trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const = 0;

  /// x ← x + α·M·(z / s).
  virtual void add_mult_quotient(double alpha, const Vector& s, const Vector& z, Vector& x) const;

  /// x ← (r + α·z ∘ (Mᵀ·d)) / s.
  virtual void trans_mult_combine(double alpha, const Vector& s, const Vector& r, const Vector& z,
                                  const Vector& d, Vector& x) const;

  /// outᵢ ← max(outᵢ, maxⱼ |Mᵢⱼ|), from out = 0 if `init`.
  void compute_row_amax(Vector& out, bool init) const;

  /// outⱼ ← max(outⱼ, maxᵢ |Mᵢⱼ|), from out = 0 if `init`.
  void compute_col_amax(Vector& out, bool init) const;

  /// Whether the numbers held are finite; remembered until the next change.
  [[nodiscard]] bool has_valid_numbers() const;

 protected:
  Matrix(Kind kind, Index n_rows, Index n_cols) : n_rows_(n_rows), n_cols_(n_cols), kind_(kind) {}

  void mark_changed() {
    renew_tag();
    valid_.reset();
  }

  virtual void compute_row_amax_impl(Vector& out, bool init) const = 0;
  virtual void compute_col_amax_impl(Vector& out, bool init) const = 0;
  [[nodiscard]] virtual bool has_valid_numbers_impl() const = 0;

 private:
  Index n_rows_;
  Index n_cols_;
  Kind kind_;
  mutable std::optional<bool> valid_;
};

/// A matrix that equals its transpose.
class SymMatrix : public Matrix {
 public:
  [[nodiscard]] Index dim() const { return n_rows(); }

  void trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const final {
    mult_vector(alpha, x, beta, y);
  }

 protected:
  SymMatrix(Kind kind, Index dim) : Matrix(kind, dim, dim) {}

  void compute_col_amax_impl(Vector& out, bool init) const final {
    compute_row_amax_impl(out, init);
  }
};

using SharedMatrix = std::shared_ptr<const Matrix>;
using SharedSymMatrix = std::shared_ptr<const SymMatrix>;

/// y ← β·y, the first step of a product. With β = 0 whatever y held is discarded, NaN included.
inline void scale_or_clear(double beta, Vector& y) {
  if (beta == 0.0) {
    y.set(0.0);
  } else if (beta != 1.0) {
    y.scal(beta);
  }
}

/// outᵢ ← max(outᵢ, floor), ignoring NaN.
void raise_to_at_least(double floor, Vector& out);

}  // namespace tarsel
