#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/check.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

/// A vector with contiguous entries. One whose entries are all equal (*homogeneous*) is held as
/// that number alone, and operations on it take constant time. Short vectors need no storage
/// beyond the object, which may live on the stack; a long one keeps its storage once it has any.
class DenseVector final : public Vector {
 public:
  static constexpr Kind kKind = Kind::Dense;

  /// A vector without values; one of dimension 0 is complete at once.
  explicit DenseVector(Index dim)
      : Vector(kKind, dim), form_(dim == 0 ? Form::Homogeneous : Form::Unwritten) {}
  /// A homogeneous vector.
  DenseVector(Index dim, double value)
      : Vector(kKind, dim), scalar_(value), form_(Form::Homogeneous) {}
  /// A vector that holds a copy of `values`.
  explicit DenseVector(std::span<const double> values);
  DenseVector(DenseVector&& other) noexcept;

  // Temporaries come and go by the hundred in every iteration, so their memory is recycled.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory) noexcept;

  [[nodiscard]] bool initialized() const { return form_ != Form::Unwritten; }
  [[nodiscard]] bool homogeneous() const { return form_ >= Form::Homogeneous; }
  /// The value of every entry of a homogeneous vector.
  [[nodiscard]] double scalar() const { return scalar_; }

  /// All `dim` entries, valid until the next change. A homogeneous vector spells them out for
  /// the caller and stays homogeneous.
  [[nodiscard]] std::span<const double> values() const {
    if (form_ != Form::Stored && dim() > 0) spell_out();
    return {storage(), size()};
  }

  /// The entries for reading and writing, zeros if there were none. The tag is renewed now, so
  /// finish writing before the vector is used again.
  [[nodiscard]] std::span<double> values_mut();

  /// Like `values_mut` for a caller that writes every entry and reads none.
  [[nodiscard]] std::span<double> values_for_overwrite() {
    mark_changed();
    return {become_stored(), size()};
  }

  void set_values(std::span<const double> values);

  /// A copy of the entries; empty for a vector without values.
  [[nodiscard]] std::vector<double> to_vec() const;

  [[nodiscard]] OwnedVector make_new() const override;
  [[nodiscard]] bool has_valid_numbers() const override;
  [[nodiscard]] double frac_to_bound(double tau, const Vector& delta) const override;

 private:
  enum class Form : std::uint8_t {
    Unwritten,
    Stored,
    Homogeneous,
    SpelledOut,  ///< Homogeneous, and the storage holds copies of the scalar.
  };

  static constexpr Index kInlineCapacity = 8;

  void set_impl(double value) override;
  void copy_impl(const Vector& y) override;
  void map_impl(Unary operation, double parameter) override;
  void combine_impl(Binary operation, const Vector& y) override;
  void axpy_impl(double a, const Vector& y) override;
  void add_two_vectors_impl(double a, const Vector& y, double b, const Vector& z,
                            double c) override;
  void add_vector_quotient_impl(double a, const Vector& z, const Vector& s, double c) override;
  [[nodiscard]] double dot_impl(const Vector& y) const override;
  [[nodiscard]] double reduce_impl(Reduction reduction) const override;

  /// xᵢ ← rule(entry i of each operand); homogeneous if all operands are. x may be among them.
  template <class Rule, class... Operands>
  void assign(Rule rule, const Operands&... operands);

  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(dim()); }
  [[nodiscard]] double* storage() const { return heap_ ? heap_.get() : inline_.data(); }
  double* become_stored() {
    if (dim() > kInlineCapacity && !heap_) allocate();
    form_ = Form::Stored;
    return storage();
  }
  void allocate() const;
  void spell_out() const;

  double scalar_ = 0.0;
  mutable Form form_;
  mutable std::unique_ptr<double[]> heap_;
  mutable std::array<double, kInlineCapacity> inline_;
};

/// The dense vectors of one dimension.
struct DenseVectorSpace {
  Index dim = 0;

  [[nodiscard]] std::unique_ptr<DenseVector> make_new() const {
    return std::make_unique<DenseVector>(dim);
  }
};

inline constexpr const char* kNotADenseVector =
    "Vector argument is not a DenseVector — mixed-type linear algebra is not supported in v1.0";

/// `vector`, which must be dense: any other kind is an internal error with the given message.
[[nodiscard]] inline const DenseVector& as_dense(const Vector& vector,
                                                 const char* message = kNotADenseVector) {
  const auto* dense = vector.as<DenseVector>();
  if (dense == nullptr) base::fail(message);
  return *dense;
}

[[nodiscard]] inline DenseVector& as_dense(Vector& vector, const char* message = kNotADenseVector) {
  auto* dense = vector.as<DenseVector>();
  if (dense == nullptr) base::fail(message);
  return *dense;
}

}  // namespace tarsel
