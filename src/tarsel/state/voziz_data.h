#pragma once

#include <optional>
#include <string>
#include <utility>

#include "tarsel/linalg/matrix.h"
#include "tarsel/state/iterates_vector.h"
#include "tarsel/state/kkt_snapshot.h"
#include "tarsel/state/pd_perturbation.h"

namespace tarsel {

class TimingStatistics;

/// The state that the strategies of one interior-point run share.
struct VozizData {
  std::optional<IteratesVector> curr;
  std::optional<IteratesVector> trial;
  std::optional<IteratesVector> delta;      ///< The search direction.
  std::optional<IteratesVector> delta_aff;  ///< The affine-scaling direction, for μ = 0.
  std::optional<IteratesVector> delta_cen;  ///< The centering direction.
  SharedSymMatrix w;                        ///< The Hessian of the Lagrangian, or its stand-in.
  PdPerturbation perturbation;              ///< Of the last successful KKT factorization.

  double mu = 0.1;    ///< The barrier parameter.
  double tau = 0.99;  ///< The fraction of the way to the boundary that a step may go.
  double tol = 1e-8;  ///< The overall convergence tolerance.
  int iter_count = 0;

  // The last step, as the iteration table shows it.
  double alpha_primal = 0.0;
  double alpha_dual = 0.0;
  double regularization = 0.0;  ///< The shift δx of the Hessian.
  int ls_trials = 0;
  /// f: objective step, h: feasibility step (F, H: with a second-order correction), w: watchdog,
  /// s, S: soft restoration (goes on, ends), R: restoration, t, T: tiny step.
  char alpha_char = ' ';
  std::string info_string;  ///< Short notes on the iteration; everyone only appends.

  bool tiny_step_flag = false;         ///< Asks the barrier update to move on.
  bool restoration_requested = false;  ///< Asks the main loop to run the restoration phase.

  std::optional<KktSnapshot> kkt_snapshot;  ///< Kept only while a debugger is attached.
  TimingStatistics* timing = nullptr;       ///< The timers of the solve; null if it is not timed.

  /// Makes the trial iterate, if there is one, the current one.
  void accept_trial_point() {
    if (trial) curr = std::exchange(trial, std::nullopt);
  }
};

}  // namespace tarsel
