#pragma once

#include <cmath>
#include <cstdint>

namespace tarsel::qp {

/// Which bound of a variable or of a row is held. The values are the public codes.
enum class ActiveStatus : std::int8_t {
  Inactive = 0,
  AtLower = 1,
  AtUpper = 2,
  Fixed = 3,     ///< A variable whose bounds coincide.
  Equality = 3,  ///< A row whose bounds coincide.
};

/// A bound of this magnitude or more is absent, and so is one that is NaN.
inline constexpr double kAbsentBound = 1e19;

/// The two bounds of a variable or of a row.
struct Range {
  double lower;
  double upper;

  [[nodiscard]] bool has_lower() const { return lower > -kAbsentBound; }
  [[nodiscard]] bool has_upper() const { return upper < kAbsentBound; }
  [[nodiscard]] bool is_equality() const { return lower == upper; }

  [[nodiscard]] bool is_narrower_than(double width) const {
    return has_lower() && has_upper() && std::abs(upper - lower) <= width;
  }

  [[nodiscard]] bool excludes(double value, double tolerance) const {
    return (has_lower() && value < lower - tolerance) || (has_upper() && value > upper + tolerance);
  }

  /// The nearest point of the range.
  [[nodiscard]] double project(double value) const {
    if (has_lower() && value < lower) return lower;
    return has_upper() && value > upper ? upper : value;
  }

  /// The distance of `value` from the range; NaN unless it is finite.
  [[nodiscard]] double violation(double value) const { return std::abs(value - project(value)); }

  /// The bound that an active `status` names.
  [[nodiscard]] double held_at(ActiveStatus status) const {
    return status == ActiveStatus::AtUpper ? upper : lower;
  }

  /// The first bound within `tolerance` of `value`.
  [[nodiscard]] ActiveStatus bound_near(double value, double tolerance) const {
    if (has_lower() && std::abs(value - lower) <= tolerance) return ActiveStatus::AtLower;
    if (has_upper() && std::abs(value - upper) <= tolerance) return ActiveStatus::AtUpper;
    return ActiveStatus::Inactive;
  }
};

}  // namespace tarsel::qp
