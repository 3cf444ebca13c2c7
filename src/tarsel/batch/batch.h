#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tarsel/application/solve_statistics.h"
#include "tarsel/batch/warm_start_tnlp.h"
#include "tarsel/common/options_list.h"
#include "tarsel/linsol/orvex_config.h"

namespace tarsel {

/// One problem of a batch. It must share nothing mutable with the others.
struct BatchInstance {
  /// Called once, by the thread that solves the instance, whose memory the problem then lives in.
  std::function<std::shared_ptr<TNLP>()> make_problem;
  std::shared_ptr<const OptionsList> options;  ///< Only copied, so instances may share them.
  std::optional<WarmIterate> warm;
};

struct BatchSettings {
  /// Whether the instances run side by side, each with serial factorizations.
  bool parallel = true;

  /// When set, each thread keeps one backend of this configuration for all its instances, and
  /// repeats the symbolic analysis only when the KKT pattern changes. The results then agree with
  /// those of fresh backends within the solver's tolerance rather than bit for bit.
  std::optional<OrvexConfig> shared_backend;
};

struct InstanceOutcome {
  SolveStatistics statistics;
  std::optional<CapturedSolution> captured;
  ApplicationStatus status = ApplicationStatus::InternalError;
};

/// Solves every instance with an application of its own, and returns the outcomes in the order of
/// the instances. Whatever goes wrong in one of them shows in its status and nowhere else.
[[nodiscard]] std::vector<InstanceOutcome> solve_batch(std::vector<BatchInstance> instances,
                                                       const BatchSettings& settings);

}  // namespace tarsel
