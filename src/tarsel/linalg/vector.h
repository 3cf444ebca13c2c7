#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tarsel/common/types.h"
#include "tarsel/linalg/cache.h"
#include "tarsel/linalg/tag.h"

namespace tarsel {

class Vector;

/// A vector that its one owner may still write.
using OwnedVector = std::unique_ptr<Vector>;
/// A vector that is frozen and may have many holders.
using SharedVector = std::shared_ptr<const Vector>;

/// A vector of reals, dense or made of blocks. Every change renews its tag, and reductions are
/// remembered until the next change. The vectors that meet in an operation have the same kind and
/// dimension; anything else, like reading a vector that has no values yet, is an internal error.
class Vector : public Tagged {
 public:
  enum class Kind : std::uint8_t { Dense, Compound };

  virtual ~Vector() = default;

  [[nodiscard]] Index dim() const { return dim_; }

  /// This vector as a `DenseVector` or a `CompoundVector`, or null if it is of the other kind.
  template <class Concrete>
  [[nodiscard]] const Concrete* as() const {
    return kind_ == Concrete::kKind ? static_cast<const Concrete*>(this) : nullptr;
  }
  template <class Concrete>
  [[nodiscard]] Concrete* as() {
    return kind_ == Concrete::kKind ? static_cast<Concrete*>(this) : nullptr;
  }

  /// A vector of the same kind and shape that has no values yet.
  [[nodiscard]] virtual OwnedVector make_new() const = 0;
  [[nodiscard]] OwnedVector make_new_copy() const;

  // In the formulas x is this vector. A vector whose coefficient is 0 in add_one_vector,
  // add_two_vectors or (for x) add_vector_quotient is not read and need not have values.

  /// x ← value.
  void set(double value) {
    set_impl(value);
    mark_changed();
  }
  /// x ← y.
  void copy(const Vector& y) {
    copy_impl(y);
    mark_changed();
  }
  /// x ← a·x.
  void scal(double a) { map(Unary::Scale, a); }
  /// x ← x + c.
  void add_scalar(double c) { map(Unary::Shift, c); }
  /// x ← x + a·y.
  void axpy(double a, const Vector& y) {
    axpy_impl(a, y);
    mark_changed();
  }
  /// x ← a·y + c·x.
  void add_one_vector(double a, const Vector& y, double c) { add_two_vectors(a, y, 0.0, y, c); }
  /// x ← a·y + b·z + c·x.
  void add_two_vectors(double a, const Vector& y, double b, const Vector& z, double c) {
    add_two_vectors_impl(a, y, b, z, c);
    mark_changed();
  }
  /// xᵢ ← a·zᵢ/sᵢ + c·xᵢ.
  void add_vector_quotient(double a, const Vector& z, const Vector& s, double c) {
    add_vector_quotient_impl(a, z, s, c);
    mark_changed();
  }

  void element_wise_divide(const Vector& y) { combine(Binary::Divide, y); }
  void element_wise_multiply(const Vector& y) { combine(Binary::Multiply, y); }
  /// xᵢ ← yᵢ where xᵢ > 0 and −yᵢ where xᵢ < 0; zeros and NaNs stay.
  void element_wise_select(const Vector& y) { combine(Binary::Select, y); }
  /// xᵢ ← max(xᵢ, yᵢ), ignoring NaN.
  void element_wise_max(const Vector& y) { combine(Binary::Max, y); }
  /// xᵢ ← min(xᵢ, yᵢ), ignoring NaN.
  void element_wise_min(const Vector& y) { combine(Binary::Min, y); }
  void element_wise_reciprocal() { map(Unary::Reciprocal); }
  void element_wise_abs() { map(Unary::Abs); }
  void element_wise_sqrt() { map(Unary::Sqrt); }
  /// xᵢ ← 1, −1 or, for zeros and NaNs, 0.
  void element_wise_sgn() { map(Unary::Sign); }

  [[nodiscard]] double dot(const Vector& y) const;
  [[nodiscard]] double nrm2() const { return reduce(Reduction::Nrm2); }
  [[nodiscard]] double asum() const { return reduce(Reduction::Asum); }
  /// max |xᵢ|: 0 without entries, NaN if any entry is.
  [[nodiscard]] double amax() const { return reduce(Reduction::Amax); }
  /// The largest entry; the lowest finite number without entries.
  [[nodiscard]] double max() const { return reduce(Reduction::Max); }
  /// The smallest entry; the largest finite number without entries.
  [[nodiscard]] double min() const { return reduce(Reduction::Min); }
  [[nodiscard]] double sum() const { return reduce(Reduction::Sum); }
  [[nodiscard]] double sum_logs() const { return reduce(Reduction::SumLogs); }

  /// Whether Σ|xᵢ| is finite over each block.
  [[nodiscard]] virtual bool has_valid_numbers() const = 0;

  /// The largest α ≤ 1 with xᵢ + α·δᵢ ≥ (1 − τ)·xᵢ wherever δᵢ < 0.
  [[nodiscard]] virtual double frac_to_bound(double tau, const Vector& delta) const = 0;

 protected:
  enum class Unary : std::uint8_t { Scale, Shift, Reciprocal, Abs, Sqrt, Sign };
  enum class Binary : std::uint8_t { Divide, Multiply, Select, Max, Min };
  enum class Reduction : std::uint8_t { Nrm2, Asum, Amax, Max, Min, Sum, SumLogs };

  Vector(Kind kind, Index dim) : dim_(dim), kind_(kind) {}
  Vector(Vector&& other) noexcept : Tagged(other), dim_(other.dim_), kind_(other.kind_) {}

  void mark_changed() {
    renew_tag();
    known_reductions_ = 0;
  }

  virtual void set_impl(double value) = 0;
  virtual void copy_impl(const Vector& y) = 0;
  virtual void map_impl(Unary operation, double parameter) = 0;
  virtual void combine_impl(Binary operation, const Vector& y) = 0;
  virtual void axpy_impl(double a, const Vector& y) = 0;
  virtual void add_two_vectors_impl(double a, const Vector& y, double b, const Vector& z,
                                    double c) = 0;
  virtual void add_vector_quotient_impl(double a, const Vector& z, const Vector& s, double c) = 0;
  [[nodiscard]] virtual double dot_impl(const Vector& y) const = 0;
  [[nodiscard]] virtual double reduce_impl(Reduction reduction) const = 0;

 private:
  friend class CompoundVector;  // It hands the three families below on to its components.

  static constexpr std::size_t kReductions = static_cast<std::size_t>(Reduction::SumLogs) + 1;
  static constexpr std::size_t kRememberedDots = 10;
  using DotCache = Cache<double, 2, kRememberedDots>;

  void map(Unary operation, double parameter = 0.0) {
    map_impl(operation, parameter);
    mark_changed();
  }
  void combine(Binary operation, const Vector& y) {
    combine_impl(operation, y);
    mark_changed();
  }
  double reduce(Reduction reduction) const {
    const auto slot = static_cast<std::size_t>(reduction);
    const auto bit = static_cast<std::uint8_t>(1U << slot);
    if ((known_reductions_ & bit) == 0) {
      reductions_[slot] = reduce_impl(reduction);
      known_reductions_ |= bit;
    }
    return reductions_[slot];
  }

  Index dim_;
  Kind kind_;
  mutable std::uint8_t known_reductions_ = 0;  ///< One bit for each valid entry of `reductions_`.
  mutable std::array<double, kReductions> reductions_;
  mutable std::unique_ptr<DotCache> dots_;  ///< Made by the first dot product worth remembering.
};

}  // namespace tarsel
