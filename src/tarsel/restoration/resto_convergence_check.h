#pragma once

#include <optional>

#include "tarsel/algorithm/line_search/filter.h"
#include "tarsel/algorithm/opt_error_conv_check.h"

namespace tarsel {

class VozizNlp;
struct IteratesVector;

/// Ends a restoration run as soon as the outer run can go on from its iterate, and otherwise by the
/// optimality error of the restoration problem. It is asked once in each iteration.
class RestoConvergenceCheck final : public ConvergenceCheck {
 public:
  /// What the outer run wants of a point.
  struct Goal {
    double orig_curr_inf_pr;  ///< The max-norm of the violation when the restoration began.
    double kappa_resto;       ///< The share of it that may remain. At 0 no point will do.
    std::optional<OuterFilter> outer_filter;
  };

  /// Of `tolerances` only `tol`, `acceptable_tol`, `acceptable_iter` and `max_iter` count, the last
  /// for the iterations of this run alone, and `max_cpu_time` and `max_wall_time`, which are those
  /// of the whole solve and so are measured by `solve_timing`, its timers; null if it has none.
  /// `orig_nlp` and `solve_timing` must outlive the object.
  RestoConvergenceCheck(const OptErrorConvCheck::Settings& tolerances, VozizNlp& orig_nlp,
                        Goal goal, const TimingStatistics* solve_timing = nullptr);

  ConvergenceStatus status_from_error(int iteration, double error) override;
  ConvergenceStatus check_convergence(int iteration, const VozizData& data,
                                      const VozizCalculatedQuantities& cq, double error) override;
  [[nodiscard]] double tol() const override { return OptErrorConvCheck::Settings{}.tol; }

 private:
  [[nodiscard]] bool reaches_goal(int iteration, const IteratesVector& iterate) const;

  OptErrorConvCheck base_;
  VozizNlp& orig_nlp_;
  Goal goal_;
  const TimingStatistics* solve_timing_;
  int max_iter_;
  double max_cpu_time_;
  double max_wall_time_;
  int own_iterations_ = 0;  ///< The iteration number itself continues that of the outer run.
};

}  // namespace tarsel
