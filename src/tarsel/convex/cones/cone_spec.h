#pragma once

#include <cstddef>
#include <span>

namespace tarsel::convex {

enum class ConeKind {
  Nonneg,  ///< v ≥ 0
  Soc,     ///< v₀ ≥ ‖v̄‖₂, with v̄ the entries after the first
  Exp,     ///< v₁·exp(v₀/v₁) ≤ v₂ with v₁ > 0, and the closure of that
  Pow,     ///< |v₀| ≤ v₁^α·v₂^(1−α) with v₁, v₂ ≥ 0
  Psd,     ///< a positive-semidefinite matrix, packed as "tarsel/convex/cones/psd.h" says
};

/// One factor of a product of cones.
struct ConeSpec {
  ConeKind kind = ConeKind::Nonneg;
  std::size_t dim = 0;    ///< The length of a vector cone, the order of a matrix cone.
  double exponent = 0.0;  ///< The α of a power cone.

  [[nodiscard]] static ConeSpec nonneg(std::size_t length) { return {ConeKind::Nonneg, length}; }
  [[nodiscard]] static ConeSpec soc(std::size_t length) { return {ConeKind::Soc, length}; }
  [[nodiscard]] static ConeSpec exp() { return {ConeKind::Exp, 3}; }
  [[nodiscard]] static ConeSpec pow(double alpha) { return {ConeKind::Pow, 3, alpha}; }
  [[nodiscard]] static ConeSpec psd(std::size_t order) { return {ConeKind::Psd, order}; }

  /// The rows of G that the cone covers; `kLargestSize` when their number does not fit.
  [[nodiscard]] std::size_t rows() const;

  /// The cone's share of the divisor that turns sᵀz into μ.
  [[nodiscard]] std::size_t degree() const { return kind == ConeKind::Soc ? 2 : dim; }

  [[nodiscard]] bool is_symmetric() const { return kind != ConeKind::Exp && kind != ConeKind::Pow; }

  bool operator==(const ConeSpec&) const = default;
};

/// The sum of `rows()`; `kLargestSize` when it does not fit.
[[nodiscard]] std::size_t total_rows(std::span<const ConeSpec> specs);

[[nodiscard]] bool has_psd_cone(std::span<const ConeSpec> specs);
[[nodiscard]] bool has_nonsymmetric_cone(std::span<const ConeSpec> specs);

}  // namespace tarsel::convex
