/*
 * Solves a series of QPs of one sparsity structure by keeping one analysed KKT system and putting
 * new values into it for each problem. A problem is first rewritten into the base's structure,
 * then solved with its rows scaled and its bounds as rows, and the answer is carried back through
 * those layers in reverse. The judge is wrapped layer by layer in the matching reverse maps, so
 * that an iterate deep in the loop is tested as an answer to the outer program. A solve overwrites
 * the system in `kkt_`, so one object cannot run two solves at once.
 */
#include "tarsel/convex/qp_factorization.h"

#include <algorithm>
#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/idle_rows.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/qp_loop.h"
#include "tarsel/convex/row_scaling.h"
#include "tarsel/convex/unit_balance.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {
namespace {

/// `problem` in the structure of a base whose rows with h = +∞ are `left_out`: each row that binds
/// nothing becomes 0·x ≤ 1, which holds whatever x is and whose stored zeros keep its pattern, or
/// g·x ≤ +∞ where the base left it out, as the solve then does.
ConvexProblem in_base_structure(const ConvexProblem& problem, const IdleRows& idle,
                                const std::vector<bool>& left_out) {
  ConvexProblem structured = problem;
  for (Triplet& entry : structured.G) {
    // Only the value changes: erasing the entry would change the matrix pattern, and the solve
    // would then fail.
    if (idle.is_idle(entry.row) && !left_out[entry.row]) entry.value = 0.0;
  }
  for (std::size_t i = 0; i < structured.m_ineq(); ++i) {
    if (idle.is_idle(i)) structured.h[i] = left_out[i] ? base::kInfinity : 1.0;
  }
  return structured;
}

}  // namespace

QpFactorization::QpFactorization(KktSetup kkt, const ConvexSettings& settings, std::size_t m_eq,
                                 std::vector<bool> left_out)
    : kkt_(std::move(kkt)), settings_(settings), m_eq_(m_eq), left_out_(std::move(left_out)) {}

std::optional<QpFactorization> QpFactorization::create(const ConvexProblem& base,
                                                       const ConvexSettings& settings) {
  // Scaling first and bounds to rows second, the order in which the later solves build their rows.
  const ConvexProblem rows =
      bounds_to_rows(RowScaling(base, RowScaling::EmptyRows::ByPosition).problem()).problem;
  std::optional<KktSetup> kkt =
      setup_kkt(qp_model(rows), settings.static_reg, BackendPolicy::Default);
  if (!kkt) return std::nullopt;
  std::vector<bool> left_out(base.m_ineq());
  // Only an exact +∞ counts, so h = {4, +∞} gives {false, true} and a huge finite h stays in the
  // matrix.
  for (std::size_t i = 0; i < left_out.size(); ++i) left_out[i] = base.h[i] == base::kInfinity;
  return QpFactorization(std::move(*kkt), settings, base.m_eq(), std::move(left_out));
}

ConvexResult QpFactorization::solve_cached(const ConvexProblem& problem,
                                           const ConvexWarmStart* warm) {
  // The sizes come first because the loops below index `left_out_` by the rows of `problem`.
  if (problem.m_eq() != m_eq_ || problem.m_ineq() != left_out_.size()) {
    return zero_failure_result(problem);
  }
  const IdleRows idle(problem);
  for (std::size_t i = 0; i < left_out_.size(); ++i) {
    // The KKT matrix has no place for a row that the base left out, so that row must bind nothing
    // here too.
    if (left_out_[i] && !idle.is_idle(i)) return zero_failure_result(problem);
  }
  std::optional<ConvexProblem> structured;
  // `rows` refers either to this copy or to `problem` itself, so the copy has to live until the
  // last solve below.
  if (idle.any()) structured = in_base_structure(problem, idle, left_out_);
  const ConvexProblem& rows = structured ? *structured : problem;
  const UnitBalance balance = balance_units(rows);
  // The rows of far h are tried without first, as in `solve_qp`.
  const std::vector<bool> far = far_rows(rows, balance.columns);
  if (std::ranges::any_of(far, [](bool is_far) { return is_far; })) {
    std::vector<bool> out = far;
    // `without` takes the place of `idle` for this try, so it needs the idle rows as well: with
    // row 1 idle and row 3 far, both are left out.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] || idle.is_idle(i);
    const IdleRows without = IdleRows::leaving_out(problem, std::move(out));
    const ConvexProblem tried = in_base_structure(problem, without, left_out_);
    ConvexResult first = solve_leaving_out(without, tried, balance_units(tried), warm);
    // A first answer that fails this test is dropped, and the solve below starts again from the
    // same `warm` with the far rows in.
    if (answers_with_rows(problem, far, first)) return first;
  }
  return solve_leaving_out(idle, rows, balance, warm);
}

ConvexResult QpFactorization::solve_leaving_out(const IdleRows& out, const ConvexProblem& rows,
                                                const UnitBalance& balance,
                                                const ConvexWarmStart* warm) {
  if (!out.any()) {
    return solve_structured(rows, balance, CallerJudge(rows, settings_, data_units(rows, balance)),
                            warm);
  }
  // The solve runs on the rows of the base's structure, and its answers are judged, and returned,
  // as answers to the program without the rows left out.
  const CallerJudge reduced(out.problem(), settings_);
  const CallerJudge judge(reduced, [&out](ConvexResult result) {
    result.z = out.restrict_rows(result.z);
    return result;
  });
  ConvexResult result = solve_structured(rows, balance, judge, warm);
  // The judge saw z cut down in this same way; the cut comes before `expand_result`, which puts
  // the rows left out back.
  result.z = out.restrict_rows(result.z);
  return out.expand_result(std::move(result));
}

ConvexResult QpFactorization::solve_structured(const ConvexProblem& problem,
                                               const UnitBalance& balance, const CallerJudge& judge,
                                               const ConvexWarmStart* warm) {
  const RowScaling scaling(problem, balance, RowScaling::EmptyRows::ByPosition);
  // The scaling alone can settle the problem, and then `kkt_` is not touched.
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const ConvexProblem& scaled = scaling.problem();
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  const auto solve = [&](const ConvexSettings& chosen) {
    return scaling.unscale_result(
        solve_with_bound_rows(scaled, [&](const ConvexProblem& rows, auto bound_rows) {
          const ConicModel model = qp_model(rows);
          KktSystem system(model, chosen.static_reg);
          // Checked before the assignment, so that a mismatch leaves the earlier system in `kkt_`
          // and later problems can still be solved.
          if (!system.has_structure_of(kkt_.system())) return zero_failure_result(rows);
          kkt_.system() = std::move(system);
          const CallerJudge bounded = with_bound_rows(unscaled, scaled, bound_rows);
          if (warm == nullptr) return qp_ipm_loop(model, chosen, kkt_, nullptr, nullptr, &bounded);
          // The loop reads only x, y and z of a guess, so the scaled bound multipliers must first
          // be folded into z.
          const ConvexWarmStart start =
              fold_bound_multipliers(scaled, bound_rows, scaling.scale_warm_start(*warm));
          return qp_ipm_loop(model, chosen, kkt_, &start, nullptr, &bounded);
        }));
  };
  // The flag is set on a copy. Should a second run be needed, `after_unjudged_stop` calls `solve`
  // with settings derived from the stored ones, and that run starts from the same `warm`.
  ConvexSettings stopping = settings_;
  stopping.stop_unjudged = true;
  return clean_answer(problem, after_unjudged_stop(problem, solve(stopping), settings_,
                                                   BackendPolicy::Default, solve));
}

}  // namespace tarsel::convex
