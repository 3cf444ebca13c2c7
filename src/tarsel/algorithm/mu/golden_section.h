#pragma once

#include <optional>

#include "base/function_ref.h"

namespace tarsel {

/// When the search for σ ends.
struct GoldenSectionSettings {
  int max_section_steps = 8;
  double section_sigma_tol = 0.01;  ///< Relative width of the interval.
  double section_qf_tol = 0.0;      ///< Relative spread of the values in it.
};

/// A point of the search interval, with the function's value there if it is already known.
struct SectionPoint {
  double sigma;
  std::optional<double> value;
};

/// An approximate minimizer of the nonnegative function `q` on [lower, upper].
[[nodiscard]] double golden_section_search(base::FunctionRef<double(double)> q, SectionPoint lower,
                                           SectionPoint upper,
                                           const GoldenSectionSettings& settings);

}  // namespace tarsel
