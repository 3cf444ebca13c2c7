/*
 * Drives the interior-point solve of a quadratic program through layers that each change the
 * problem and undo that change on the result. Idle rows go first, then rows with a far right-hand
 * side; what remains is scaled, possibly equilibrated, and given to the loop with its bounds as
 * rows. A judge is wrapped at each scaling layer, so the loop can test its iterate against the
 * caller's own data. Where the scaled copy has converged but the judge disagrees, the run may stop
 * early, and `after_unjudged_stop` tries the optimal face before solving again with the iterations
 * left.
 */
#include "tarsel/convex/qp_drivers.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/crossover/crossover.h"
#include "tarsel/convex/equilibration.h"
#include "tarsel/convex/hsde_loop.h"
#include "tarsel/convex/idle_rows.h"
#include "tarsel/convex/optimal_face.h"
#include "tarsel/convex/qp_loop.h"
#include "tarsel/convex/row_scaling.h"
#include "tarsel/convex/unit_balance.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {
namespace {

/// The judge of the caller's `problem` in the units of the `balance` that its solve's copy takes.
CallerJudge judge_of(const ConvexProblem& problem, const UnitBalance& balance,
                     const ConvexSettings& settings) {
  return {problem, settings, data_units(problem, balance)};
}

ConvexResult solve_scaled(const ConvexProblem& problem, const UnitBalance& balance,
                          const ConvexSettings& settings, BackendPolicy policy,
                          const CallerJudge& judge) {
  RowScaling scaling(problem, balance);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  // The new judge first undoes the row scaling and then asks the outer one, so wrappers must be
  // added in the order in which the problem was transformed. The lambda refers to `scaling`, which
  // has to outlive the run.
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  const std::size_t n = problem.n;
  const std::size_t m_ineq = scaling.problem().m_ineq();
  ConvexResult result =
      scaling.solve_with_bound_rows([&](const ConvexProblem& rows, auto bound_rows) {
        const CallerJudge bounded = with_bound_rows(unscaled, n, m_ineq, bound_rows);
        return run_ipm(qp_model(rows), settings, policy, nullptr, &bounded);
      });
  return scaling.unscale_result(std::move(result));
}

/// The equilibration's factors are not powers of two, so it runs on the copy in unit sizes: then
/// the same program with its rows or objective in other powers of two is equilibrated alike.
ConvexResult solve_equilibrated(const ConvexProblem& problem, const UnitBalance& balance,
                                const ConvexSettings& settings, BackendPolicy policy,
                                const CallerJudge& judge) {
  const RowScaling scaling(problem, balance);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  const Equilibration equilibration(scaling.problem());
  const CallerJudge unequilibrated(unscaled, [&equilibration](ConvexResult result) {
    return equilibration.unscale_result(std::move(result));
  });
  const ConvexProblem& equilibrated = equilibration.scaled_problem();
  // The equilibrated program gets a balance of its own, since its factors have changed the sizes.
  // `solve_scaled` undoes its own scaling, and the two calls here then undo the equilibration and
  // the first row scaling, last applied first.
  return scaling.unscale_result(equilibration.unscale_result(
      solve_scaled(equilibrated, balance_units(equilibrated), settings, policy, unequilibrated)));
}

ConvexResult judged_stage_once(const ConvexProblem& problem, const UnitBalance& balance,
                               const ConvexSettings& settings, BackendPolicy policy) {
  const CallerJudge judge = judge_of(problem, balance, settings);
  if (!settings.equilibrate) return solve_scaled(problem, balance, settings, policy, judge);
  if (!settings.homogeneous) return solve_equilibrated(problem, balance, settings, policy, judge);
  // The homogeneous method tries the plain scaling first and equilibrates only after a numerical
  // failure. Any other status, the iteration limit included, is final. If both attempts fail, the
  // first result is returned.
  ConvexResult first = solve_scaled(problem, balance, settings, policy, judge);
  if (first.status != ConvexStatus::NumericalFailure) return first;
  ConvexResult second = solve_equilibrated(problem, balance, settings, policy, judge);
  if (second.status != ConvexStatus::NumericalFailure) return second;
  return first;
}

/// `later` after the iterations of `earlier`: its count and records follow theirs.
ConvexResult after(const ConvexResult& earlier, ConvexResult later) {
  // `iters` is the 0-based number of the last pass, hence the 1. If the earlier run ended at 9,
  // ten passes are spent: the later run's record 0 becomes 10, and its final count 4 becomes 14.
  const std::uint64_t spent = earlier.iters + 1;
  later.iters += spent;
  std::vector<ConvexIterRecord> history = earlier.iterates;
  for (ConvexIterRecord record : later.iterates) {
    record.iter += spent;
    history.push_back(record);
  }
  later.iterates = std::move(history);
  // A record made on the face program lacks the constant terms of the fixed variables, so the last
  // one takes the objective of the answer actually returned.
  if (!later.iterates.empty()) later.iterates.back().objective = later.obj;
  return later;
}

// Declared ahead because the calls are mutual: the face program is solved by `judged_stage`, which
// may stop unjudged itself and look for a face within the face. The recursion ends because each
// level passes on a smaller iteration limit.
ConvexResult judged_stage(const ConvexProblem& problem, const UnitBalance& balance,
                          const ConvexSettings& settings, BackendPolicy policy);

/// The program solved on the face that the copy of `stopped` holds (see `OptimalFace`), where the
/// caller's judge finds the answer taken back optimal, or its ray a certificate.
std::optional<ConvexResult> solved_on_face(const ConvexProblem& problem,
                                           const ConvexResult& stopped,
                                           const ConvexSettings& settings, BackendPolicy policy) {
  const std::uint64_t spent = stopped.iters + 1;
  // Leaves at least one iteration for the face and keeps the subtraction below from wrapping
  // around.
  if (spent >= settings.max_iter) return std::nullopt;
  const std::optional<OptimalFace> face = optimal_face(problem, stopped);
  if (!face) return std::nullopt;
  ConvexSettings rest = settings;
  rest.max_iter -= spent;
  // With every variable fixed there is nothing to solve. This empty optimal answer then stands for
  // the face's, and the lift fills in the fixed values and multipliers.
  ConvexResult on_face{.iters = 0, .status = ConvexStatus::Optimal};
  if (face->program.n > 0)
    on_face = judged_stage(face->program, balance_units(face->program), rest, policy);
  std::optional<ConvexResult> lifted = lift_from_face(problem, *face, on_face);
  if (!lifted) return std::nullopt;
  // This judge measures the lifted answer on the full program, so a face picked out by misleading
  // multipliers costs iterations but cannot yield an accepted answer that fails the caller's test.
  const CallerJudge judge(problem, settings);
  if (lifted->status == ConvexStatus::DualInfeasible) {
    if (!judge.certifies(ConvexStatus::DualInfeasible, *lifted)) return std::nullopt;
    *lifted = normalized_certificate(ConvexStatus::DualInfeasible, std::move(*lifted));
  } else {
    // An `OptimalInaccurate` face answer is accepted as well once the judge confirms it, and is
    // then reported as `Optimal`.
    if (!judge.is_optimal(*lifted)) return std::nullopt;
    lifted->status = ConvexStatus::Optimal;
  }
  // The lift sets neither the count nor the records, so they are copied from the face solve before
  // `after` shifts them behind those of the stopped run.
  lifted->iters = on_face.iters;
  lifted->iterates = std::move(on_face.iterates);
  return after(stopped, std::move(*lifted));
}

/// The solve, which first stops where its copy has converged and the caller's judge disagrees: a
/// sign that costs far below the largest ones decide what the copy cannot see.
ConvexResult judged_stage(const ConvexProblem& problem, const UnitBalance& balance,
                          const ConvexSettings& settings, BackendPolicy policy) {
  ConvexSettings stopping = settings;
  // The early stop is requested for the first run. The repeat gets its settings from the unchanged
  // `settings`, so this flag does not carry over to it.
  stopping.stop_unjudged = true;
  return after_unjudged_stop(problem, judged_stage_once(problem, balance, stopping, policy),
                             settings, policy, [&](const ConvexSettings& rest) {
                               return judged_stage_once(problem, balance, rest, policy);
                             });
}

/// The answer of the interior-point stage, inside its bounds where it is optimal: the point that
/// the judge measured.
ConvexResult interior_point_stage(const ConvexProblem& problem, const UnitBalance& balance,
                                  const ConvexSettings& settings, BackendPolicy policy) {
  return clean_answer(problem, judged_stage(problem, balance, settings, policy));
}

ConvexResult solve_from(const ConvexProblem& problem, ConvexSettings settings,
                        const ConvexWarmStart& warm, BackendPolicy policy,
                        const CallerJudge& judge) {
  // `run_ipm` does not pass a warm start to the homogeneous loop, so that method is switched off
  // here. `settings` is a copy, and the caller's choice stays as it was.
  settings.homogeneous = false;
  return solve_with_bound_rows(problem, [&](const ConvexProblem& rows, auto bound_rows) {
    // The loop sees bounds as extra rows, so the warm start's bound multipliers must be moved to
    // those rows, and the judge must know which rows they are to read them back.
    const ConvexWarmStart start = fold_bound_multipliers(problem, bound_rows, warm);
    const CallerJudge bounded = with_bound_rows(judge, problem, bound_rows);
    return run_ipm(qp_model(rows), settings, policy, &start, &bounded);
  });
}

/// Solves `problem`, whose rows all may bind, by `solve(problem, its balance, rows left out)`:
/// first without the rows whose h lies far in the balanced units, and with them only where that
/// answer does not answer the program with them.
template <typename Solve>
ConvexResult solve_far_rows_last(const ConvexProblem& problem, Solve solve) {
  const UnitBalance balance = balance_units(problem);
  const std::vector<bool> far = far_rows(problem, balance.columns);
  if (std::ranges::none_of(far, [](bool is_far) { return is_far; })) {
    return solve(problem, balance, nullptr);
  }
  // The smaller program is balanced anew, because the rows left out no longer influence its units.
  const IdleRows without = IdleRows::leaving_out(problem, far);
  const ConvexProblem& tried = without.problem();
  ConvexResult first = without.expand_result(solve(tried, balance_units(tried), &without));
  // The first answer was found without the far rows, so it must be checked against them. If it
  // fails, it is dropped and the whole program is solved under the balance computed at the start.
  if (answers_with_rows(problem, far, first)) return first;
  return solve(problem, balance, nullptr);
}

/// The warm solve of a program whose rows all may bind.
ConvexResult warm_solve(const ConvexProblem& problem, const UnitBalance& balance,
                        const ConvexSettings& settings, const ConvexWarmStart& warm,
                        BackendPolicy policy) {
  const CallerJudge judge = judge_of(problem, balance, settings);
  const RowScaling scaling(problem, balance);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  // The warm start passes through the same transformations as the problem and in the same order:
  // row scaling here, then the equilibration inside `solve` where it is chosen.
  const ConvexWarmStart start = scaling.scale_warm_start(warm);
  // Takes its settings as an argument because it may run twice, first with the early stop and then
  // with the remaining iterations. Both runs begin from the same `start`, not from the point where
  // the first one stopped.
  const auto solve = [&](const ConvexSettings& chosen) {
    if (!chosen.equilibrate) {
      return scaling.unscale_result(solve_from(scaling.problem(), chosen, start, policy, unscaled));
    }
    const Equilibration equilibration(scaling.problem());
    const CallerJudge unequilibrated(unscaled, [&equilibration](ConvexResult result) {
      return equilibration.unscale_result(std::move(result));
    });
    return scaling.unscale_result(equilibration.unscale_result(
        solve_from(equilibration.scaled_problem(), chosen, equilibration.scale_warm_start(start),
                   policy, unequilibrated)));
  };
  ConvexSettings stopping = settings;
  stopping.stop_unjudged = true;
  return clean_answer(problem,
                      after_unjudged_stop(problem, solve(stopping), settings, policy, solve));
}

}  // namespace

ConvexResult after_unjudged_stop(const ConvexProblem& problem, ConvexResult first,
                                 const ConvexSettings& settings, BackendPolicy policy,
                                 const std::function<ConvexResult(const ConvexSettings&)>& again) {
  if (!first.stopped_unjudged) return first;
  if (std::optional<ConvexResult> on_face = solved_on_face(problem, first, settings, policy)) {
    return std::move(*on_face);
  }
  ConvexSettings rest = settings;
  // The `min` keeps the subtraction from wrapping around: a limit of 50 after a stop at 9 leaves
  // 40, and a stop at the last pass leaves 0.
  rest.max_iter -= std::min(rest.max_iter, first.iters + 1);
  if (rest.max_iter == 0) {
    // With no iterations left the first result is final, so its mark as an unjudged stop is
    // cleared before it is returned.
    first.stopped_unjudged = false;
    return first;
  }
  return after(first, again(rest));
}

ConvexResult run_ipm(const ConicModel& model, const ConvexSettings& settings, BackendPolicy policy,
                     const ConvexWarmStart* warm, const CallerJudge* judge) {
  // The homogeneous loop gets no warm start, so `warm` has an effect only in the other branch.
  // There the KKT setup comes first, and if it fails the loop is not entered.
  if (settings.homogeneous) return hsde_ipm_loop(model, settings, policy, judge);
  std::optional<KktSetup> kkt = setup_kkt(model, settings.static_reg, policy);
  if (!kkt) return zero_failure_result(model.problem);
  return qp_ipm_loop(model, settings, *kkt, warm, nullptr, judge);
}

ConvexResult solve_qp_ipm(const ConvexProblem& problem, const ConvexSettings& settings,
                          BackendPolicy policy) {
  return solve_without_idle_rows(problem, [&](const ConvexProblem& rows) {
    return solve_far_rows_last(
        rows, [&](const ConvexProblem& tried, const UnitBalance& balance, const IdleRows*) {
          // Goes straight to `solve_scaled`, so `equilibrate` and `crossover` are not consulted
          // here and no face is tried. A cold start has nothing to restrict, which is why the
          // pointer to the left-out rows goes unused.
          return clean_answer(tried, solve_scaled(tried, balance, settings, policy,
                                                  judge_of(tried, balance, settings)));
        });
  });
}

ConvexResult solve_qp_with_crossover(const ConvexProblem& problem, const ConvexSettings& settings,
                                     BackendPolicy policy) {
  return solve_without_idle_rows(problem, [&](const ConvexProblem& rows) {
    return solve_far_rows_last(
        rows, [&](const ConvexProblem& tried, const UnitBalance& balance, const IdleRows*) {
          // Crossover starts from the cleaned interior answer and works on the same reduced
          // program, before the far and idle rows are put back.
          ConvexResult interior = interior_point_stage(tried, balance, settings, policy);
          if (!settings.crossover) return interior;
          return cross_over(tried, std::move(interior), policy);
        });
  });
}

ConvexResult solve_qp_warm(const ConvexProblem& problem, const ConvexSettings& settings,
                           const ConvexWarmStart& warm, BackendPolicy policy) {
  // Two reductions are nested here: the warm start is cut down for the idle rows and, where a
  // far-row attempt is made, once more through `without`. That pointer refers to a local of
  // `solve_far_rows_last` and must not be kept after the call. The far rows are restored inside,
  // the idle rows last.
  const IdleRows idle(problem);
  const ConvexWarmStart start = idle.restrict_warm_start(warm);
  return idle.expand_result(solve_far_rows_last(
      idle.problem(),
      [&](const ConvexProblem& tried, const UnitBalance& balance, const IdleRows* without) {
        return warm_solve(tried, balance, settings,
                          without ? without->restrict_warm_start(start) : start, policy);
      }));
}

}  // namespace tarsel::convex
