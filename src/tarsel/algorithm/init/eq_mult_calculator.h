#pragma once

namespace tarsel {

class AugSystemSolver;
class Vector;
class VozizCalculatedQuantities;
class VozizNlp;
struct VozizData;

/// Estimates the constraint multipliers at the current iterate.
class EqMultCalculator {
 public:
  virtual ~EqMultCalculator() = default;

  /// Writes the estimate into `y_c` and `y_d`, which mean nothing after a false answer.
  [[nodiscard]] virtual bool calculate_multipliers(const VozizData& data,
                                                   const VozizCalculatedQuantities& cq,
                                                   const VozizNlp& nlp, AugSystemSolver& aug_solver,
                                                   Vector& y_c, Vector& y_d) = 0;
};

}  // namespace tarsel
