#pragma once

#include <cstdint>
#include <string_view>

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

enum class ConvergenceStatus : std::uint8_t {
  Continue,
  Converged,
  Acceptable,
  MaxIter,
  CpuTime,
  WallTime,
  LocallyInfeasible,
};

/// Decides once per iteration whether a run ends. `error` is the scaled overall optimality error
/// of the current iterate. The defaults suit a test that has no use for acceptable points.
class ConvergenceCheck {
 public:
  virtual ~ConvergenceCheck() = default;

  /// The part of the test that needs nothing but the error.
  [[nodiscard]] virtual ConvergenceStatus status_from_error(int iteration, double error) = 0;

  [[nodiscard]] virtual ConvergenceStatus check_convergence(int iteration, const VozizData& data,
                                                            const VozizCalculatedQuantities& cq,
                                                            double error) = 0;

  [[nodiscard]] virtual bool is_acceptable_error(double /*error*/) const { return false; }

  /// Whether the current iterate would do as the answer, should the run fail later.
  [[nodiscard]] virtual bool current_is_acceptable(const VozizCalculatedQuantities& /*cq*/,
                                                   double /*error*/) const {
    return false;
  }

  /// Takes note of the objective of the latest acceptable iterate.
  virtual void set_reference_objective(double /*objective*/) {}

  [[nodiscard]] virtual double tol() const = 0;

  /// Changes the tolerance that the option of this name sets; false if there is none.
  virtual bool set_tolerance_by_name(std::string_view /*name*/, double /*value*/) { return false; }
};

}  // namespace tarsel
