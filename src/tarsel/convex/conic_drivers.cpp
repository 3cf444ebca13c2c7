#include "tarsel/convex/conic_drivers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/chordal/clique_conversion.h"
#include "tarsel/convex/chordal/component_split.h"
#include "tarsel/convex/nonsymmetric_loop.h"
#include "tarsel/convex/qp_drivers.h"
#include "tarsel/convex/row_scaling.h"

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

}  // namespace

ConvexResult solve_socp_symmetric(const ConvexProblem& problem, std::span<const ConeSpec> cones,
                                  const ConvexSettings& settings, const CallerJudge* judge) {
  return solve_with_bound_rows(problem, [&](const ConvexProblem& rows, auto bound_rows) {
    const std::vector<ConeSpec> all_cones = with_bound_block(cones, bound_rows.size());
    const ConicModel model{rows, CompositeCone::from_specs(all_cones)};
    if (judge == nullptr) return run_ipm(model, settings, BackendPolicy::Default);
    const CallerJudge bounded = with_bound_rows(*judge, problem, bound_rows);
    return run_ipm(model, settings, BackendPolicy::Default, nullptr, &bounded);
  });
}

ConvexResult solve_conic(const ConvexProblem& problem, std::span<const ConeSpec> cones,
                         const ConvexSettings& settings) {
  const bool semidefinite = has_psd_cone(cones);
  const bool nonsymmetric = has_nonsymmetric_cone(cones);
  if (total_rows(cones) != problem.m_ineq() || (semidefinite && nonsymmetric)) {
    return zero_failure_result(problem);
  }
  const RowScaling scaling(problem, cones);
  if (std::optional<ConvexResult> verdict = scaling.verdict()) return std::move(*verdict);
  const ConvexProblem& scaled = scaling.problem();
  const std::span<const ConeSpec> scaled_cones = scaling.cones_of_copy();
  if (semidefinite) return scaling.unscale_result(solve_decomposed(scaled, scaled_cones, settings));
  if (nonsymmetric) {
    return scaling.unscale_result(solve_exponential_or_power(scaled, scaled_cones, settings));
  }
  if (!std::ranges::all_of(cones,
                           [](const ConeSpec& cone) { return cone.kind == ConeKind::Nonneg; })) {
    return scaling.unscale_result(solve_socp_symmetric(scaled, scaled_cones, settings));
  }
  // A linear program written with cones: its answers are judged as those of a QP.
  const CallerJudge judge(problem, settings);
  const CallerJudge unscaled(
      judge, [&scaling](ConvexResult result) { return scaling.unscale_result(std::move(result)); });
  return scaling.unscale_result(solve_socp_symmetric(scaled, scaled_cones, settings, &unscaled));
}

}  // namespace tarsel::convex
