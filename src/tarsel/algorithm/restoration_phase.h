#pragma once

#include <cstdint>
#include <optional>

#include "tarsel/algorithm/line_search/filter.h"

namespace tarsel {

class AugSystemSolver;
class SolverDebugger;
class VozizCalculatedQuantities;
class VozizNlp;
struct VozizData;

enum class RestorationOutcome : std::uint8_t {
  Restored,  ///< The trial iterate is a point to go on from.
  Failed,
  LocallyInfeasible,
  CpuTimeExceeded,  ///< The solve has used up its time before a point was found.
  WallTimeExceeded,
};

/// What the main loop turns to when it cannot find a step.
class RestorationPhase {
 public:
  virtual ~RestorationPhase() = default;

  /// Looks for a less infeasible point, starting from the current iterate.
  [[nodiscard]] virtual RestorationOutcome perform_restoration(VozizData& data,
                                                               const VozizCalculatedQuantities& cq,
                                                               VozizNlp& nlp,
                                                               AugSystemSolver& aug_solver) = 0;

  /// What the last restoration adds to the total of restoration iterations.
  [[nodiscard]] virtual int iteration_count() const { return 0; }

  /// The test that the result of the next restoration, and only that one, has to pass.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): an implementation keeps it.
  virtual void set_outer_filter(std::optional<OuterFilter> /*filter*/) {}

  /// `debugger` is null or outlives the next restoration.
  virtual void set_debugger(SolverDebugger* /*debugger*/) {}

  virtual void set_print_iterations(bool /*print*/) {}
};

}  // namespace tarsel
