#pragma once

#include <cstdint>

#include "tarsel/common/types.h"

namespace tarsel::qp {

enum class AntiCycling : std::uint8_t {
  Expand,  ///< A two-pass ratio test whose tolerance grows with every added constraint.
  Bland,   ///< The first of the nearest constraints enters; the first with a wrong sign leaves.
  None,
};

/// The settings of the active-set solver.
struct ActiveSetQpOptions {
  double feas_tol = 1e-9;      ///< Also the smallest component of a step that can block it.
  double opt_tol = 1e-9;       ///< Steps and wrongly signed multipliers up to this count as zero.
  double elastic_gamma = 1e6;  ///< The price of a unit of row violation in elastic mode.
  double inertia_shift_initial = 1e-8;
  double inertia_shift_factor = 100.0;
  double expand_tol_initial = 1e-12;
  double expand_tol_increment = 1e-11;
  double expand_tol_max = 1e-7;  ///< Above this the expanding tolerance starts over.
  Index max_iter = 200;
  Index schur_max_border = 50;  ///< The border grows by two with every update.
  Index inertia_max_shifts = 12;
  AntiCycling anti_cycling = AntiCycling::Expand;
  bool use_schur = false;  ///< Update one factor instead of making one for each working set.
};

}  // namespace tarsel::qp
