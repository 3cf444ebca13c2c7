#pragma once

#include <cstdint>
#include <optional>

#include "tarsel/algorithm/mu/golden_section.h"
#include "tarsel/algorithm/mu/mu_range.h"
#include "tarsel/algorithm/mu/quality_function.h"

namespace tarsel {

class PdSearchDirCalc;
class VozizNlp;

/// Chooses the centering parameter σ that minimizes the quality function.
class QualityFunctionMuOracle {
 public:
  struct Settings {
    double sigma_max = 100.0;
    double sigma_min = 1e-6;
    double min_probe_distance = 1e-4;  ///< The slope at σ = 1 is taken over at least this much.
    GoldenSectionSettings section;
    QualityFunction::Settings function;
  };

  explicit QualityFunctionMuOracle(const Settings& settings);

  /// σ times the average complementarity, or nothing if a direction cannot be computed.
  [[nodiscard]] std::optional<double> calculate_mu(MuRange range, VozizData& data,
                                                   const VozizCalculatedQuantities& cq,
                                                   VozizNlp& nlp,
                                                   PdSearchDirCalc& calculator) const;

 private:
  Settings settings_;
  bool trace_result_ = false;
  bool trace_evaluations_ = false;
  std::optional<std::int32_t> sweep_iteration_;  ///< The iteration whose whole q is logged.
};

}  // namespace tarsel
