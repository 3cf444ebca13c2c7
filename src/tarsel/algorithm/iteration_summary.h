#pragma once

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

/// The current iterate and the step that led to it, in the numbers that are shown to people.
struct IterationSummary {
  int iter = 0;
  double objective = 0.0;  ///< Without the objective scaling.
  double inf_pr = 0.0;
  double inf_du = 0.0;
  double mu = 0.0;
  double d_norm = 0.0;  ///< ‖(Δx, Δs)‖∞; 0 before the first direction.
  double regularization = 0.0;
  double alpha_dual = 0.0;
  double alpha_primal = 0.0;
  char alpha_char = ' ';
  int ls_trials = 0;
};

[[nodiscard]] IterationSummary summarize_iteration(const VozizData& data,
                                                   const VozizCalculatedQuantities& cq);

/// f at the current iterate, divided by the objective scaling factor unless that is 0.
[[nodiscard]] double unscaled_objective(const VozizCalculatedQuantities& cq);

/// Emits the summary as the structured event that JSON logs and iteration histories are made of.
void emit_iteration_event(const IterationSummary& summary);

}  // namespace tarsel
