#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

/// Dense vectors stacked into one. Every operation is carried out component by component.
class CompoundVector final : public Vector {
 public:
  static constexpr Kind kKind = Kind::Compound;

  /// A vector without values whose components have the given dimensions.
  explicit CompoundVector(std::span<const Index> comp_dims);
  explicit CompoundVector(std::vector<DenseVector> comps);

  [[nodiscard]] Index n_comps() const { return static_cast<Index>(comps_.size()); }
  [[nodiscard]] std::span<const DenseVector> comps() const { return comps_; }
  [[nodiscard]] const DenseVector& comp(Index i) const;

  /// The components for writing. The compound's tag is renewed now, so finish writing before
  /// the compound is used again.
  [[nodiscard]] std::span<DenseVector> comps_mut() {
    mark_changed();
    return comps_;
  }
  [[nodiscard]] DenseVector& comp_mut(Index i);

  [[nodiscard]] OwnedVector make_new() const override;
  [[nodiscard]] bool has_valid_numbers() const override;
  [[nodiscard]] double frac_to_bound(double tau, const Vector& delta) const override;

 private:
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

  /// The components of an argument, which must be a compound with a partner for each of ours.
  [[nodiscard]] std::span<const DenseVector> partners(const Vector& argument) const;

  std::vector<DenseVector> comps_;
};

/// The compound vectors of one shape.
struct CompoundVectorSpace {
  std::vector<Index> comp_dims;

  [[nodiscard]] Index total_dim() const;
  [[nodiscard]] std::unique_ptr<CompoundVector> make_new_compound() const;
};

inline constexpr const char* kNotACompoundVector = "Vector argument is not a CompoundVector";

/// `vector`, which must be compound: any other kind is an internal error with the given message.
[[nodiscard]] const CompoundVector& as_compound(const Vector& vector,
                                                const char* message = kNotACompoundVector);
[[nodiscard]] CompoundVector& as_compound(Vector& vector,
                                          const char* message = kNotACompoundVector);

}  // namespace tarsel
