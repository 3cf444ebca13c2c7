#pragma once

#include <optional>
#include <string_view>

#include "orvex/scaling/strategy.h"
#include "orvex/symbolic/ordering_method.h"

namespace tarsel {

/// What the backend factors unless its caller says otherwise.
inline constexpr std::string_view kKktMatrix = "KKT matrix";

/// The settings of one `OrvexSymSolver`.
struct OrvexConfig {
  orvex::ScalingStrategy scaling = orvex::ScalingStrategy::Auto;
  /// A smaller pivot makes the matrix `Singular`; 0 or less switches the test off.
  double singular_pivot_floor = 1e-20;
  double pivtol = 1e-8;  ///< Relative pivot tolerance.
  bool fma = false;      ///< Use the fused multiply-add kernels.
  bool refine = true;    ///< Solve with iterative refinement.
  /// The cascade-break pivot heuristic is armed unless this is false.
  std::optional<bool> cascade_break;
  /// Parallel factorization; if absent, `ORVEX_PARALLEL` decides when the backend is built.
  std::optional<bool> parallel;
  orvex::OrderingMethod ordering = orvex::OrderingMethod::Auto;
  /// What the messages of allocation failures call the matrix, as in "the KKT matrix of order n";
  /// it must outlive the backend.
  std::string_view matrix_name = kKktMatrix;

  /// The defaults overlaid with the `TARSEL_ORVEX_` variables. Unrecognised values are ignored.
  static OrvexConfig from_env();
};

/// The method called `name`, ignoring letter case and surrounding white space.
std::optional<orvex::OrderingMethod> parse_ordering_method(std::string_view name);

/// The strategy called `name`, ignoring letter case and surrounding white space.
std::optional<orvex::ScalingStrategy> parse_scaling_strategy(std::string_view name);

}  // namespace tarsel
