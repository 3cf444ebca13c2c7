#pragma once

#include <cstdint>

#include "orvex/sparse/index.h"

namespace orvex {

/// How the positive diagonal S of the factored matrix S·A·S is chosen.
enum class ScalingStrategy : std::uint8_t {
  InfNorm,        ///< Iterative symmetric infinity-norm equilibration.
  Mc64Symmetric,  ///< From the dual variables of a maximum-product matching.
  Identity,       ///< No scaling.
  External,       ///< Factors supplied by the caller.
  Auto,           ///< `InfNorm` or `Mc64Symmetric`, by the shape and values of the matrix.
};

/// What a scaling strategy ended up doing.
struct ScalingOutcome {
  enum class Kind : std::uint8_t {
    AsAsked,    ///< External factors, equilibration or a complete matching.
    Unmatched,  ///< The matching left variables unmatched.
    FellBack,   ///< `Auto` considered the matching but equilibrated.
    Identity,
  };

  /// Why `Auto` fell back.
  enum class Fallback : std::uint8_t { SmallSpread, NoGainInDominance, UnusableFactors };

  Kind kind = Kind::AsAsked;
  Fallback fallback = Fallback::SmallSpread;  ///< Meaningful with `Kind::FellBack` only.
  Index unmatched = 0;
  bool matched =
      false;          ///< The factors are a matching's, computed now or kept from earlier values.
  bool kept = false;  ///< They were kept from earlier values of the pattern.
  bool weak_diagonals = false;  ///< `Auto` considered the matching for the weak diagonals.
  double weak_share =
      0.0;  ///< Under `Auto`, the share of rows whose equilibrated diagonal is weak.
  /// `Auto` equilibrated although the weak diagonals alone call for the matching. Such a
  /// factorization stops once its delays have grown the factor as far as a retry with the matching
  /// would be made for, and the matching is taken instead.
  bool on_trial = false;
  /// `Auto` equilibrated without the weak diagonals calling for the matching. Such a factorization
  /// stops only where its delayed columns climb chains of fronts, failing again in each, and would
  /// go on doing so for much of the factor, and the matching is taken instead.
  bool watched = false;
};

}  // namespace orvex
