#pragma once

#include "tarsel/algorithm/mu/mu_update.h"

namespace tarsel {

/// The Fiacco–McCormick rule: keep μ until its barrier problem is roughly solved, then lower it.
class MonotoneMuUpdate final : public MuUpdate {
 public:
  struct Settings {
    double mu_init = 0.1;
    double mu_min = 1e-11;
    double mu_max = 1e5;  ///< Caps the first μ. The default stands in for a value not above 0.
    double mu_linear_decrease_factor = 0.2;
    double mu_superlinear_decrease_power = 1.5;
    double tau_min = 0.99;
    double barrier_tol_factor = 10.0;  ///< A barrier problem is solved when its error ≤ this · μ.
    double mu_target = 0.0;
    double compl_inf_tol = 1e-4;
    bool mu_allow_fast_monotone_decrease = true;  ///< Allows several decreases per iteration.
    bool keep_mu_once = false;                    ///< The first update changes nothing.
  };

  explicit MonotoneMuUpdate(const Settings& settings)
      : settings_(settings), keep_mu_once_(settings.keep_mu_once) {}

  void initialize(VozizData& data) override;
  [[nodiscard]] double update_barrier_parameter(VozizData& data,
                                                const VozizCalculatedQuantities& cq, VozizNlp& nlp,
                                                PdSearchDirCalc* calculator) override;
  [[nodiscard]] bool stops_at_tiny_step() const override { return true; }

 private:
  /// False if μ is already at its floor.
  bool decrease_mu(VozizData& data) const;
  void set_mu(VozizData& data, double mu) const;

  Settings settings_;
  bool keep_mu_once_;
};

}  // namespace tarsel
