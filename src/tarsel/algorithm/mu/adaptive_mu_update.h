#pragma once

#include <cstdint>
#include <optional>

#include "tarsel/algorithm/mu/adaptive_mu_globalization.h"
#include "tarsel/algorithm/mu/mu_range.h"
#include "tarsel/algorithm/mu/mu_update.h"
#include "tarsel/algorithm/mu/quality_function_mu_oracle.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {

enum class MuOracle : std::uint8_t { Loqo, Probing, QualityFunction };

/// Lets an oracle choose μ anew in every iteration (free mode) as long as the iterates make
/// progress, and lowers it monotonically (fixed mode) until they do again.
class AdaptiveMuUpdate final : public MuUpdate {
 public:
  struct Settings {
    double mu_init = 0.1;  ///< Only stands in for a first average complementarity of 0.
    double mu_min = 1e-11;
    double mu_max_fact = 1000.0;  ///< μ ≤ this · the first average complementarity.
    double tau_min = 0.99;

    MuOracle mu_oracle = MuOracle::QualityFunction;
    QualityFunctionMuOracle::Settings quality_function;  ///< Its `sigma_max` also caps probing.
    double probing_iterate_quality_factor = 1e4;  ///< A jump of complementarity that is hopeless.
    double adaptive_mu_safeguard_factor = 0.0;    ///< Keeps μ up with the infeasibility.

    AdaptiveMuProgressTest::Settings globalization;
    bool adaptive_mu_restore_previous_iterate = false;
    double adaptive_mu_monotone_init_factor = 0.8;
    double barrier_tol_factor = 10.0;
    double mu_linear_decrease_factor = 0.2;
    double mu_superlinear_decrease_power = 1.5;

    /// Accepted as an option, but without effect.
    QualityFunctionNormType adaptive_mu_kkt_norm_type = QualityFunctionNormType::TwoNormSquared;
  };

  explicit AdaptiveMuUpdate(const Settings& settings);

  void initialize(VozizData& data) override;
  [[nodiscard]] double update_barrier_parameter(VozizData& data,
                                                const VozizCalculatedQuantities& cq, VozizNlp& nlp,
                                                PdSearchDirCalc* calculator) override;
  [[nodiscard]] bool stops_at_tiny_step() const override { return false; }

 private:
  struct Infeasibility {
    double dual;
    double primal;
  };

  [[nodiscard]] MuRange first_range(double avrg_compl) const;
  double choose_freely(VozizData& data, const VozizCalculatedQuantities& cq, VozizNlp& nlp,
                       PdSearchDirCalc* calculator);
  double ask_oracle(VozizData& data, const VozizCalculatedQuantities& cq, VozizNlp& nlp,
                    PdSearchDirCalc* calculator) const;
  [[nodiscard]] bool is_unfit_for_probing(const VozizData& data, double avrg_compl);
  double safeguarded(double mu, const VozizCalculatedQuantities& cq);
  double enter_fixed_mode(VozizData& data, const VozizCalculatedQuantities& cq) const;
  [[nodiscard]] double next_fixed_mu(double mu, const VozizCalculatedQuantities& cq,
                                     bool tiny_step) const;
  void trace_fixed_mode_entry(const VozizData& data, const VozizCalculatedQuantities& cq,
                              bool forced, bool tiny_step) const;

  Settings settings_;
  QualityFunctionMuOracle quality_function_oracle_;
  bool trace_modes_;
  bool trace_guard_;

  bool free_mode_ = true;
  AdaptiveMuProgressTest progress_;
  std::optional<MuRange> range_;             ///< Fixed by the first update.
  std::optional<Infeasibility> reference_;   ///< Fixed by the first answer of an oracle.
  std::optional<double> last_probed_compl_;  ///< The average at the last iterate of free mode.
  std::optional<IteratesVector> previous_iterate_;  ///< The last one of free mode, if wanted.
};

}  // namespace tarsel
