#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// The inequality rows g·x ≤ h of the orthant that bind nothing, and the problem without them.
///
/// A row binds nothing where h = +∞, or where its terms cannot reach h at any point that the
/// bounds and the other rows allow: its reach, Σ_j max(g_j·l_j, g_j·u_j) over a box [l, u], stays
/// below h by more than `kIdleMargin` of the size of its terms there and of h. The box is that of
/// the bounds, tightened by what each row that stays says of each of its variables given the
/// others' bounds (a·x ≤ h with every other term at its least gives a_k·x_k ≤ h − the rest), the
/// equalities read both ways. A row of far h, as a model writes "no limit", is then no part of the
/// solve, whose start and units it would otherwise set, and its multiplier is 0; its proof rests
/// on rows that stay, so no two rows are left out on each other's word. Left in, such a row only
/// takes iterations: a solve whose answer holds the rows that stay holds it too.
class IdleRows {
 public:
  /// How far below h a row's reach must stay, as a share of its terms' size and of |h|: far above
  /// the rounding of the sums, so that a row that its box just meets stays in the solve in any
  /// units.
  static constexpr double kIdleMargin = 1e-6;

  /// A QP: every row of G is nonnegative.
  explicit IdleRows(const ConvexProblem& problem);
  /// Only the rows of the `nonneg` cones are looked at, and the cones of the rows kept are
  /// `cones()`; `cones` must cover the rows of G.
  IdleRows(const ConvexProblem& problem, std::span<const ConeSpec> cones);

  /// The rows whose h is +∞ alone, whatever their entries.
  [[nodiscard]] static IdleRows infinite(const ConvexProblem& problem);
  /// The rows marked in `rows`, whatever they are; with `cones`, their `nonneg` blocks shrink.
  [[nodiscard]] static IdleRows leaving_out(const ConvexProblem& problem, std::vector<bool> rows,
                                            std::span<const ConeSpec> cones = {});

  /// Whether any row is left out.
  [[nodiscard]] bool any() const { return kept_.has_value(); }
  [[nodiscard]] bool is_idle(std::size_t row) const { return idle_[row]; }

  /// The given problem without the rows that bind nothing; the given one itself where none is
  /// left out. The given problem must outlive this object.
  [[nodiscard]] const ConvexProblem& problem() const { return reduced_ ? *reduced_ : given_; }
  /// The cones of the rows of `problem()`, where cones were given.
  [[nodiscard]] std::span<const ConeSpec> cones() const { return cones_; }

  /// A warm start for `problem()`: z without the rows left out.
  [[nodiscard]] ConvexWarmStart restrict_warm_start(ConvexWarmStart warm) const;
  /// Multipliers of the given rows cut to those of `problem()`.
  [[nodiscard]] std::vector<double> restrict_rows(std::span<const double> z) const;
  /// A result of `problem()` for the given problem: the rows left out get the multiplier 0.
  [[nodiscard]] ConvexResult expand_result(ConvexResult result) const;

 private:
  IdleRows(const ConvexProblem& problem, std::vector<bool> idle, std::vector<ConeSpec> cones);
  void build();

  const ConvexProblem& given_;
  std::vector<bool> idle_;
  std::vector<ConeSpec> cones_;
  std::optional<std::vector<std::size_t>> kept_;
  std::optional<ConvexProblem> reduced_;
};

/// How far beyond its terms at x = unit a row's h lies where a solve first tries the program
/// without it: no point of the size that the data set reaches it.
inline constexpr double kFarRatio = 1e8;

/// The rows g·x ≤ h of the orthant (of its `nonneg` cones where `cones` are given) whose h lies
/// beyond `kFarRatio` times their terms at x = unit, Σ_j |g_j|·2^columns_j (at x_j = 1 where
/// `columns` is empty): in a program without its rows that bind nothing, those that no bound or
/// other row shows out of reach.
[[nodiscard]] std::vector<bool> far_rows(const ConvexProblem& problem, std::span<const int> columns,
                                         std::span<const ConeSpec> cones = {});

/// Whether `result`, an answer to `problem` without the `rows` with their multipliers 0, answers
/// `problem` itself: an optimal x, a solution of a relaxation, solves it where it meets those rows
/// (g·x ≤ h); a direction of unboundedness is one where it keeps g·x ≤ 0 on them; a certificate
/// of infeasibility holds without them.
[[nodiscard]] bool answers_with_rows(const ConvexProblem& problem, const std::vector<bool>& rows,
                                     const ConvexResult& result);

/// Solves `problem` by `solve(problem without the rows that bind nothing)`, which returns a
/// result of it.
template <typename Solve>
[[nodiscard]] ConvexResult solve_without_idle_rows(const ConvexProblem& problem, Solve solve) {
  const IdleRows idle(problem);
  if (!idle.any()) return solve(problem);
  return idle.expand_result(solve(idle.problem()));
}

}  // namespace tarsel::convex
