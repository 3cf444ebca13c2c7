#include "tarsel/convex/qp_factorization.h"

#include <utility>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/qp_loop.h"
#include "tarsel/convex/row_scaling.h"
#include "tarsel/convex/unit_balance.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {

QpFactorization::QpFactorization(KktSetup kkt, const ConvexSettings& settings, std::size_t m_eq,
                                 std::size_t m_ineq)
    : kkt_(std::move(kkt)), settings_(settings), m_eq_(m_eq), m_ineq_(m_ineq) {}

std::optional<QpFactorization> QpFactorization::create(const ConvexProblem& base,
                                                       const ConvexSettings& settings) {
  const ConvexProblem rows =
      bounds_to_rows(RowScaling(base, RowScaling::EmptyRows::ByPosition).problem()).problem;
  std::optional<KktSetup> kkt =
      setup_kkt(qp_model(rows), settings.static_reg, BackendPolicy::Default);
  if (!kkt) return std::nullopt;
  return QpFactorization(std::move(*kkt), settings, base.m_eq(), base.m_ineq());
}

ConvexResult QpFactorization::solve_cached(const ConvexProblem& problem,
                                           const ConvexWarmStart* warm) {
  if (problem.m_eq() != m_eq_ || problem.m_ineq() != m_ineq_) return zero_failure_result(problem);
  const UnitBalance balance = balance_units(problem);
  const CallerJudge judge(problem, settings_, data_units(problem, balance));
  const RowScaling scaling(problem, balance, RowScaling::EmptyRows::ByPosition);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const ConvexProblem& scaled = scaling.problem();
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  const auto solve = [&](const ConvexSettings& chosen) {
    return scaling.unscale_result(
        solve_with_bound_rows(scaled, [&](const ConvexProblem& rows, auto bound_rows) {
          const ConicModel model = qp_model(rows);
          KktSystem system(model, chosen.static_reg);
          if (!system.has_structure_of(kkt_.system())) return zero_failure_result(rows);
          kkt_.system() = std::move(system);
          const CallerJudge bounded = with_bound_rows(unscaled, scaled, bound_rows);
          if (warm == nullptr) return qp_ipm_loop(model, chosen, kkt_, nullptr, nullptr, &bounded);
          const ConvexWarmStart start =
              fold_bound_multipliers(scaled, bound_rows, scaling.scale_warm_start(*warm));
          return qp_ipm_loop(model, chosen, kkt_, &start, nullptr, &bounded);
        }));
  };
  ConvexSettings stopping = settings_;
  stopping.stop_unjudged = true;
  return clean_answer(problem, after_unjudged_stop(problem, solve(stopping), settings_,
                                                   BackendPolicy::Default, solve));
}

}  // namespace tarsel::convex
