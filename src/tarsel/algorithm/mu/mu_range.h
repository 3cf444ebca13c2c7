#pragma once

namespace tarsel {

/// The interval within which the adaptive update and its oracles choose μ.
struct MuRange {
  double min;
  double max;

  /// The nearest value within the interval; NaN stays NaN. Crossed ends are an internal error.
  [[nodiscard]] double clamp(double mu) const;
};

}  // namespace tarsel
