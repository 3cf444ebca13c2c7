#pragma once

namespace tarsel {

class AugSystemSolver;
class VozizCalculatedQuantities;
class VozizNlp;
struct VozizData;

/// Chooses the first primal-dual iterate of a run.
class IterateInitializer {
 public:
  virtual ~IterateInitializer() = default;

  /// Replaces `data.curr`, whose blocks give the spaces and need not hold values. False if there
  /// is no such iterate.
  [[nodiscard]] virtual bool set_initial_iterates(VozizData& data,
                                                  const VozizCalculatedQuantities& cq,
                                                  VozizNlp& nlp, AugSystemSolver& aug_solver) = 0;
};

}  // namespace tarsel
