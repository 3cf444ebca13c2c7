#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// Where a program's costs span more orders than the tolerance, the solve's copy, whose objective's
/// largest entry is 1, sees the large costs only: it converges to the face on which they are
/// optimal, and the small costs, below its rounding, decide nothing there. Every bound and row that
/// the large costs hold is held on the whole of that face, so the program on it (its variables held
/// at those bounds fixed, its rows held turned into equalities) keeps the small costs and loses the
/// large ones' pull, and a copy of it in its own units sees the small costs again.
struct OptimalFace {
  /// The program on the face, in the caller's data: the free variables, the equalities and the
  /// held rows of G as equalities, then the other rows of G, each with the fixed variables' terms
  /// taken to its right-hand side; a row of no free variable is left out.
  ConvexProblem program;
  /// For each variable -1 where it is fixed at its lower bound, +1 at its upper, `kFixedByRow`
  /// where an equality or a held row whose other variables are fixed fixes it, 0 where free.
  static constexpr int kFixedByRow = 2;
  std::vector<int> fixed;
  /// The rows that fix a variable: the row (of A, or m_eq + its row of G), the variable, and its
  /// entry there.
  struct Pin {
    std::size_t row;
    std::size_t var;
    double entry;
  };
  std::vector<Pin> pinned;
  /// The caller's x with the fixed variables at their bounds.
  std::vector<double> x;
  /// The multipliers of the stopped point, those of the large costs: the held rows' own, where
  /// the program on the face adds those of the small costs.
  std::vector<double> y;
  std::vector<double> z;
  /// For each variable of `program` its index in the caller's program.
  std::vector<std::size_t> free;
  /// For each equality of `program` its row of A, or m_eq + its row of G; for each of its rows of
  /// G its row of G.
  std::vector<std::size_t> equalities;
  std::vector<std::size_t> inequalities;
};

/// The face that `stopped` holds: a point of the loop at which its copy's own measures hold and
/// the caller's judge does not, with the multipliers of the bounds and rows that it does not hold
/// at 0. Nothing where it holds no bound and no row of G, since the face is then the program.
[[nodiscard]] std::optional<OptimalFace> optimal_face(const ConvexProblem& problem,
                                                      const ConvexResult& stopped);

/// The answer on the face taken back to the caller's program: an optimal one with the multipliers
/// of the fixed variables' bounds from their own rows of the dual, c_j + (Px)_j + (Aᵀy)_j +
/// (Gᵀz)_j, and those of the held rows from their equalities, each put at 0 where it is negative;
/// a ray of `DualInfeasible` with the fixed variables at 0. Nothing for any other status. The
/// caller's judge decides.
[[nodiscard]] std::optional<ConvexResult> lift_from_face(const ConvexProblem& problem,
                                                         const OptimalFace& face,
                                                         const ConvexResult& on_face);

}  // namespace tarsel::convex
