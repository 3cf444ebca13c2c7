/*
 * Normalizes the problem, solves its relaxation and, if the extraction is not exact, solves once
 * more with a trace term to seek other moments.
 */
#include "tarsel/convex/sos/minimize.h"

#include <utility>

#include "tarsel/convex/conic_drivers.h"

namespace tarsel::convex {
namespace {

constexpr double kTraceWeight = 1e-4;

ConvexResult solve(const SosRelaxation& relaxation) {
  return solve_conic(relaxation.problem, relaxation.cones, ConvexSettings());
}

}  // namespace

SosResult sos_minimize(SosProblem problem, std::optional<std::size_t> order) {
  const NormalizedSosProblem normalized = normalize_sos_problem(std::move(problem));
  const SosRelaxation plain = sos_build_relaxation(normalized, order);
  const ConvexResult first = solve(plain);
  // γ is the first variable that `sos_build_relaxation` allots.
  const double gamma = first.x.front();
  SosResult result{.lower_bound = normalized.objective_scale * gamma, .status = first.status};
  if (first.status != ConvexStatus::Optimal) return result;

  result.extraction = sos_extract(normalized, plain, first.y, gamma);
  if (result.extraction.is_exact) return result;

  const SosRelaxation regularized = sos_build_relaxation(normalized, order, kTraceWeight);
  const ConvexResult second = solve(regularized);
  if (second.status == ConvexStatus::Optimal) {
    // The trace term changes the second program's objective, so its own γ need not bound the
    // normalized one; the points are tested against the first γ.
    result.extraction = sos_extract(normalized, regularized, second.y, gamma);
  }
  return result;
}

}  // namespace tarsel::convex
