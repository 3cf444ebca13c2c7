#include "tarsel/convex/conic_drivers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/chordal/clique_conversion.h"
#include "tarsel/convex/chordal/component_split.h"
#include "tarsel/convex/cones/psd.h"
#include "tarsel/convex/embedding.h"
#include "tarsel/convex/idle_rows.h"
#include "tarsel/convex/nonsymmetric_loop.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/row_scaling.h"
#include "tarsel/convex/verdict.h"

namespace tarsel::convex {
namespace {

/// The bound rows, if any, form one last nonnegative block.
std::vector<ConeSpec> with_bound_block(std::span<const ConeSpec> cones, std::size_t bound_rows) {
  std::vector<ConeSpec> extended(cones.begin(), cones.end());
  if (bound_rows > 0) extended.push_back(ConeSpec::nonneg(bound_rows));
  return extended;
}

ConvexResult solve_decomposed(const ConvexProblem& problem, std::span<const ConeSpec> cones,
                              const ConvexSettings& settings) {
  const ComponentSplit split = split_psd_components(problem, cones);
  const DecomposedProblem decomposed = chordal_transform(split.problem, split.cones);
  ConvexResult result = solve_socp_symmetric(decomposed.problem, decomposed.cones, settings);
  result = chordal_recover_solution(std::move(result), decomposed.recovery);
  return expand_split_duals(std::move(result), split.row_map, problem.m_ineq());
}

ConvexResult solve_exponential_or_power(const ConvexProblem& problem,
                                        std::span<const ConeSpec> cones,
                                        const ConvexSettings& settings) {
  return solve_with_bound_rows(problem, [&](const ConvexProblem& rows, auto bound_rows) {
    const std::vector<ConeSpec> all_cones = with_bound_block(cones, bound_rows.size());
    return solve_nonsymmetric({rows, CompositeCone::nonsym_cones(all_cones)}, settings);
  });
}

/// How far h − Gx lies outside the orthant, second-order and semidefinite blocks of `cones`, by its
/// entry, its head against the norm of its tail or its smallest eigenvalue, each block against
/// the size of its own terms at x, max(|h_i|, Σ_j |g_ij·x_j|) over its rows, as a row of A is
/// measured: without units, whatever factor a block or a variable carries.
double worst_cone_violation(const ConvexResult& result, const ConvexProblem& problem,
                            std::span<const ConeSpec> cones) {
  std::vector<double> slack(problem.h);
  std::vector<double> size(problem.m_ineq());
  for (const auto& [row, col, value] : problem.G) {
    slack[row] -= value * result.x[col];
    size[row] += std::abs(value * result.x[col]);
  }
  for (std::size_t i = 0; i < size.size(); ++i) size[i] = std::max(size[i], std::abs(problem.h[i]));
  double worst = 0.0;
  std::size_t first = 0;
  for (const ConeSpec& cone : cones) {
    const auto block = std::span(slack).subspan(first, cone.rows());
    const auto sizes = std::span(size).subspan(first, cone.rows());
    first += cone.rows();
    if (cone.kind == ConeKind::Nonneg) {
      for (std::size_t i = 0; i < block.size(); ++i) {
        if (!(block[i] >= 0.0)) worst = base::max_carrying_nan(worst, -block[i] / sizes[i]);
      }
      continue;
    }
    if (block.empty()) continue;
    if (cone.kind == ConeKind::Psd) {
      const std::optional<Spectrum> eigen = spectrum(psd_unpack(block, cone.dim));
      const double lowest = eigen ? eigen->values.front() : base::kNaN;
      if (!(lowest >= 0.0))
        worst = base::max_carrying_nan(worst, -lowest / std::ranges::max(sizes));
      continue;
    }
    double tail = 0.0;
    for (const double v : block.subspan(1)) tail = std::hypot(tail, v);
    const double violation = tail - block[0];
    if (!(violation <= 0.0)) {
      worst = base::max_carrying_nan(worst, violation / std::ranges::max(sizes));
    }
  }
  return worst;
}

/// A loop that breaks down reports its own residuals, which are absolute in the units of the copy
/// it runs on; the answer it returns is "optimal_inaccurate" only where the caller's program holds
/// to 1000·`tol` by the measures of an optimal answer: the equality rows and bounds as a QP's,
/// each cone block against its own terms, and the dual residuals and the gap as a QP's.
ConvexResult judge_breakdown(ConvexResult result, const ConvexProblem& problem,
                             std::span<const ConeSpec> cones, const ConvexSettings& settings) {
  if (result.status != ConvexStatus::OptimalInaccurate &&
      result.status != ConvexStatus::NumericalFailure) {
    return result;
  }
  ConvexProblem without_cones{.c = problem.c,
                              .A = problem.A,
                              .b = problem.b,
                              .lb = problem.lb,
                              .ub = problem.ub,
                              .n = problem.n};
  ConvexResult unconed = result;
  unconed.z.clear();
  RelativeErrors errors = relative_errors(unconed, without_cones, settings.tol);
  errors.primal =
      base::max_carrying_nan(errors.primal, worst_cone_violation(result, problem, cones));
  const RelativeErrors full = relative_errors(result, problem, settings.tol);
  errors.dual = full.dual;
  errors.gap = full.gap;
  result.status = breakdown_status(errors.worst(), settings.tol);
  return result;
}

}  // namespace

ConvexResult solve_socp_symmetric(const ConvexProblem& problem, std::span<const ConeSpec> cones,
                                  const ConvexSettings& settings) {
  return solve_with_bound_rows(problem, [&](const ConvexProblem& rows, auto bound_rows) {
    const std::vector<ConeSpec> all_cones = with_bound_block(cones, bound_rows.size());
    return run_ipm({rows, CompositeCone::from_specs(all_cones)}, settings, BackendPolicy::Default);
  });
}

ConvexResult solve_conic(const ConvexProblem& problem, std::span<const ConeSpec> cones,
                         const ConvexSettings& settings) {
  const bool semidefinite = has_psd_cone(cones);
  const bool nonsymmetric = has_nonsymmetric_cone(cones);
  if (total_rows(cones) != problem.m_ineq() || (semidefinite && nonsymmetric)) {
    return zero_failure_result(problem);
  }
  if (std::ranges::all_of(cones,
                          [](const ConeSpec& cone) { return cone.kind == ConeKind::Nonneg; })) {
    // A linear or quadratic program written with cones: solved, and its answers judged, as a QP,
    // with its variables and objective balanced too.
    ConvexSettings as_qp = settings;
    as_qp.crossover = false;
    return solve_qp_with_crossover(problem, as_qp);
  }
  // The rows of the `nonneg` cones that bind nothing are left out, as in a QP.
  const IdleRows idle(problem, cones);
  if (idle.any()) return idle.expand_result(solve_conic(idle.problem(), idle.cones(), settings));
  // The rows of far h are tried without first, in the variables as the solve takes them.
  const std::vector<bool> far = far_rows(problem, {}, cones);
  if (std::ranges::any_of(far, [](bool is_far) { return is_far; })) {
    const IdleRows without = IdleRows::leaving_out(problem, far, cones);
    ConvexResult first =
        without.expand_result(solve_conic(without.problem(), without.cones(), settings));
    if (answers_with_rows(problem, far, first)) return first;
  }
  const RowScaling scaling(problem, cones);
  const ConvexProblem& scaled = scaling.problem();
  if (semidefinite) {
    return judge_breakdown(scaling.unscale_result(solve_decomposed(scaled, cones, settings)),
                           problem, cones, settings);
  }
  if (nonsymmetric) {
    return scaling.unscale_result(solve_exponential_or_power(scaled, cones, settings));
  }
  return judge_breakdown(scaling.unscale_result(solve_socp_symmetric(scaled, cones, settings)),
                         problem, cones, settings);
}

}  // namespace tarsel::convex
