#pragma once

#include <cstdint>

#include "orvex/sparse/index.h"

namespace orvex {

/// What becomes of a pivot of magnitude at most `zero_tol` that cannot be delayed.
enum class ZeroPivotPolicy : std::uint8_t { CountAsZero, ForceToFloor };

/// The settings of the dense factorization of one front.
struct PivotSettings {
  ZeroPivotPolicy zero_pivot_policy = ZeroPivotPolicy::CountAsZero;
  double zero_pivot_floor = 0.0;         ///< The magnitude that `ForceToFloor` gives.
  double bk_alpha = 0.6403882032022076;  ///< Bunch–Kaufman growth constant, (1 + √17)/8.
  double zero_tol = 0x1p-52;             ///< A pivot of at most this magnitude is zero.
  double pivot_floor = 0x1p-52;          ///< Absolute part of the 1×1 acceptance threshold.
  double pivtol = 1e-8;                  ///< Relative pivot tolerance u.
  Index panel_width = 64;                ///< The widest panel of the blocked loop.
  double static_delta = 0.0;             ///< Smaller pivots are moved to ±δ; 0 is off.
  bool use_fma = false;                  ///< Round each multiply-subtract once instead of twice.
};

}  // namespace orvex
