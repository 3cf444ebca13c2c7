#pragma once

#include <memory>
#include <optional>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/cones/small_matrix.h"

namespace tarsel::convex {

/// A three-dimensional cone, known through its logarithmically homogeneous barrier F of degree 3.
class Barrier {
 public:
  virtual ~Barrier() = default;

  /// A point well inside both the cone and its dual.
  [[nodiscard]] virtual Vector3 central_point() const = 0;

  /// F(v); infinite outside the interior.
  [[nodiscard]] virtual double value(const Vector3& v) const = 0;

  /// ∇F(v) and ∇²F(v) at an interior point; no Hessian when it overflows.
  [[nodiscard]] virtual Vector3 gradient(const Vector3& v) const = 0;
  [[nodiscard]] virtual std::optional<Cholesky3> hessian(const Vector3& v) const = 0;

  /// Whether v is inside the cone, or its dual, by more than `margin` ≥ 0. False for NaN.
  [[nodiscard]] virtual bool primal_interior(const Vector3& v, double margin) const = 0;
  [[nodiscard]] virtual bool dual_interior(const Vector3& v, double margin) const = 0;
};

/// The barrier of an exponential or a power cone.
[[nodiscard]] std::unique_ptr<Barrier> make_barrier(const ConeSpec& spec);

}  // namespace tarsel::convex
