#pragma once

#include "tarsel/algorithm/init/iterate_initializer.h"

namespace tarsel {

/// Keeps a supplied iterate, or starts from the problem's own point and multipliers, and caps the
/// multipliers.
class WarmStartIterateInitializer final : public IterateInitializer {
 public:
  struct Settings {
    double warm_start_bound_push = 0.001;
    double warm_start_bound_frac = 0.001;
    double warm_start_slack_bound_push = 0.001;
    double warm_start_slack_bound_frac = 0.001;
    double warm_start_mult_init_max = 1e6;  ///< Caps the multipliers when positive.
    double warm_start_target_mu = 0.0;      ///< Replaces μ when positive.

    // Accepted as options, but without effect.
    double warm_start_mult_bound_push = 0.001;
    bool warm_start_entire_iterate = false;
    bool warm_start_same_structure = false;
  };

  explicit WarmStartIterateInitializer(const Settings& settings) : settings_(settings) {}

  [[nodiscard]] bool set_initial_iterates(VozizData& data, const VozizCalculatedQuantities& cq,
                                          VozizNlp& nlp, AugSystemSolver& aug_solver) override;

 private:
  Settings settings_;
};

}  // namespace tarsel
