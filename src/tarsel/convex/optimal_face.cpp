/*
 * Shrinks a program to the face that a stopped point's positive multipliers pick out, and carries
 * an answer on that face back to the full program. `optimal_face` first fixes variables at held
 * bounds, then those that a single row determines, and builds the smaller program from what is
 * left. The index lists it records on the way are what `lift_from_face` uses to put primal values
 * and multipliers back in place, so both must be given the same problem. The lift then rebuilds
 * the multipliers of the fixed variables from the dual rows.
 */
#include "tarsel/convex/optimal_face.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

constexpr std::size_t kLeftOut = static_cast<std::size_t>(-1);
constexpr int kFixedByRow = OptimalFace::kFixedByRow;
using Pin = OptimalFace::Pin;

/// The side at which the multipliers of `stopped` hold variable j, as in `OptimalFace::fixed`.
int held_side(const ConvexProblem& problem, const ConvexResult& stopped, std::size_t j) {
  const double lower = problem.has_lower(j) ? stopped.z_lb[j] : 0.0;
  const double upper = problem.has_upper(j) ? stopped.z_ub[j] : 0.0;
  // The negated comparisons make a pair of NaN multipliers count as no hold. Where both sides are
  // positive the larger wins and a tie goes to the lower bound: 0.3 against 0.1 gives -1.
  if (!(lower > 0.0) && !(upper > 0.0)) return 0;
  return lower >= upper ? -1 : 1;
}

/// Appends the free part of row `row` of M, whose entries are `entries`, to `rows` as its row
/// `index`, and returns its right-hand side less the fixed variables' terms, or nothing where the
/// row has no free variable.
std::optional<double> free_part(const std::vector<Triplet>& entries, double rhs,
                                const OptimalFace& face, const std::vector<std::size_t>& column,
                                std::size_t index, std::vector<Triplet>& rows) {
  // For 2x₀ + 3x₁ = 10 with x₀ fixed at 2, the entry 3 is appended and 6 is returned. A row
  // without free variables appends nothing, so the caller can give the same index to its next row.
  bool any = false;
  for (const Triplet& entry : entries) {
    if (face.fixed[entry.col] != 0) {
      if (std::isfinite(rhs)) rhs -= entry.value * face.x[entry.col];
    } else {
      rows.push_back({index, column[entry.col], entry.value});
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return rhs;
}

}  // namespace

std::optional<OptimalFace> optimal_face(const ConvexProblem& problem, const ConvexResult& stopped) {
  const std::size_t n = problem.n;
  // The code below indexes these vectors by the problem's own sizes, so a result with other
  // lengths, such as one without multipliers, is turned away first.
  if (stopped.x.size() != n || stopped.y.size() != problem.m_eq() ||
      stopped.z.size() != problem.m_ineq() || stopped.z_lb.size() != n ||
      stopped.z_ub.size() != n) {
    return std::nullopt;
  }
  OptimalFace face{.fixed = std::vector<int>(n), .x = stopped.x, .y = stopped.y, .z = stopped.z};
  bool holds_any = false;
  for (std::size_t j = 0; j < n; ++j) {
    face.fixed[j] = held_side(problem, stopped, j);
    if (face.fixed[j] != 0) {
      // The stopped point may lie slightly off the bound. The exact bound is stored because the
      // terms moved to the right-hand sides and costs are computed from it.
      face.x[j] = face.fixed[j] < 0 ? problem.lower(j) : problem.upper(j);
      holds_any = true;
    }
  }
  // An infinite right-hand side cannot become an equality, whatever its multiplier says.
  const auto held_row = [&](std::size_t i) {
    return stopped.z[i] > 0.0 && problem.h[i] != base::kInfinity;
  };
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) holds_any = holds_any || held_row(i);
  if (!holds_any) return std::nullopt;
  const std::vector<std::vector<Triplet>> A = triplets_by_row(problem.A, problem.m_eq());
  const std::vector<std::vector<Triplet>> G = triplets_by_row(problem.G, problem.m_ineq());
  // An equality, or a held row, of one free variable fixes it where the others leave it.
  const auto pin = [&](const std::vector<Triplet>& entries, double rhs, std::size_t index) {
    const Triplet* only = nullptr;
    for (const Triplet& entry : entries) {
      if (entry.value == 0.0 || face.fixed[entry.col] != 0) continue;
      // A second nonzero entry in a free column ends the attempt, even when it repeats the same
      // column. Such a row stays in the program and is handled by `free_part`.
      if (only != nullptr) return;
      only = &entry;
    }
    if (only == nullptr) return;
    for (const Triplet& entry : entries) {
      if (face.fixed[entry.col] != 0) rhs -= entry.value * face.x[entry.col];
    }
    // With x₀ fixed at 1, the row 2x₀ + 4x₁ = 10 gives x₁ = (10 - 2) / 4 = 2. A quotient that
    // overflows leaves the variable free.
    const double at = rhs / only->value;
    if (!std::isfinite(at)) return;
    face.fixed[only->col] = kFixedByRow;
    face.x[only->col] = at;
    face.pinned.push_back({index, only->col, only->value});
  };
  // One pass in row order: a variable fixed here counts as fixed for the rows after it, but
  // earlier rows are not tried again. The free columns can be numbered only once this is done.
  for (std::size_t i = 0; i < problem.m_eq(); ++i) pin(A[i], problem.b[i], i);
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (held_row(i)) pin(G[i], problem.h[i], problem.m_eq() + i);
  }
  // Maps the caller's columns to those of the face program. With `fixed` = {-1, 0, 2, 0}, `free`
  // is {1, 3}, so column 1 becomes 0 and column 3 becomes 1.
  std::vector<std::size_t> column(n, kLeftOut);
  for (std::size_t j = 0; j < n; ++j) {
    if (face.fixed[j] == 0) {
      column[j] = face.free.size();
      face.free.push_back(j);
    }
  }

  ConvexProblem& program = face.program;
  program.n = face.free.size();
  for (const std::size_t j : face.free) program.c.push_back(problem.c[j]);
  // An off-diagonal entry v stands for its mirror too, so it contributes v·xᵢ·xⱼ to the objective,
  // with no factor ½. Fixing xⱼ at 2 with v = 3 therefore adds 6 to the cost of xᵢ. Terms between
  // two fixed variables are constant and are dropped; the lift evaluates the objective on the full
  // program.
  for (const Triplet& entry : problem.P) {
    const bool row_free = face.fixed[entry.row] == 0;
    const bool col_free = face.fixed[entry.col] == 0;
    if (row_free && col_free) {
      program.P.push_back({column[entry.row], column[entry.col], entry.value});
    } else if (row_free) {
      program.c[column[entry.row]] += entry.value * face.x[entry.col];
    } else if (col_free) {
      program.c[column[entry.col]] += entry.value * face.x[entry.row];
    }
  }
  // Either list being present fills both, with infinite values for the missing one, since a bound
  // list must be empty or have one entry per variable.
  if (!problem.lb.empty() || !problem.ub.empty()) {
    for (const std::size_t j : face.free) {
      program.lb.push_back(problem.lower(j));
      program.ub.push_back(problem.upper(j));
    }
  }
  // `equalities` grows in step with `program.b`, so position k in both means the same row. Rows of
  // G are stored as m_eq + i, which lets the lift tell them from rows of A.
  for (std::size_t i = 0; i < problem.m_eq(); ++i) {
    const auto rhs = free_part(A[i], problem.b[i], face, column, program.b.size(), program.A);
    if (!rhs) continue;
    program.b.push_back(*rhs);
    face.equalities.push_back(i);
  }
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (!held_row(i)) continue;
    const auto rhs = free_part(G[i], problem.h[i], face, column, program.b.size(), program.A);
    if (!rhs) continue;
    program.b.push_back(*rhs);
    face.equalities.push_back(problem.m_eq() + i);
  }
  for (std::size_t i = 0; i < problem.m_ineq(); ++i) {
    if (held_row(i)) continue;
    const auto rhs = free_part(G[i], problem.h[i], face, column, program.h.size(), program.G);
    if (!rhs) continue;
    program.h.push_back(*rhs);
    face.inequalities.push_back(i);
  }
  return face;
}

std::optional<ConvexResult> lift_from_face(const ConvexProblem& problem, const OptimalFace& face,
                                           const ConvexResult& on_face) {
  const bool optimal =
      on_face.status == ConvexStatus::Optimal || on_face.status == ConvexStatus::OptimalInaccurate;
  const bool ray = on_face.status == ConvexStatus::DualInfeasible;
  if ((!optimal && !ray) || on_face.x.size() != face.free.size()) return std::nullopt;
  // A ray is a direction, so the fixed variables must not move along it: it starts from zeros
  // where an optimal answer starts from the face's fixed values and stopped multipliers.
  const std::size_t n = problem.n;
  ConvexResult lifted{.x = ray ? std::vector<double>(n) : face.x,
                      .y = ray ? std::vector<double>(problem.m_eq()) : face.y,
                      .z = ray ? std::vector<double>(problem.m_ineq()) : face.z,
                      .z_lb = std::vector<double>(n),
                      .z_ub = std::vector<double>(n),
                      .status = on_face.status};
  for (std::size_t k = 0; k < face.free.size(); ++k) lifted.x[face.free[k]] = on_face.x[k];
  lifted.obj = problem.objective(lifted.x);
  if (ray) return lifted;
  // A face without free variables has no rows either, so an answer with empty vectors passes this
  // check.
  if (on_face.y.size() != face.equalities.size() || on_face.z.size() != face.inequalities.size()) {
    return std::nullopt;
  }
  for (std::size_t k = 0; k < face.equalities.size(); ++k) {
    const std::size_t row = face.equalities[k];
    if (row < problem.m_eq()) {
      lifted.y[row] += on_face.y[k];
    } else {
      double& z = lifted.z[row - problem.m_eq()];
      // As an equality on the face the row may get a multiplier of either sign, but as a row of G
      // it needs a nonnegative one: a stopped 2 with -3 from the face gives 0.
      z = std::max(z + on_face.y[k], 0.0);
    }
  }
  for (std::size_t k = 0; k < face.inequalities.size(); ++k) {
    lifted.z[face.inequalities[k]] = on_face.z[k];
  }
  for (std::size_t k = 0; k < face.free.size(); ++k) {
    if (k < on_face.z_lb.size()) lifted.z_lb[face.free[k]] = on_face.z_lb[k];
    if (k < on_face.z_ub.size()) lifted.z_ub[face.free[k]] = on_face.z_ub[k];
  }
  const auto dual_rows = [&] {
    std::vector<double> rows(problem.c);
    sym_triplet_matvec(problem.P, lifted.x, rows);
    transposed_triplet_matvec(problem.A, lifted.y, rows);
    transposed_triplet_matvec(problem.G, lifted.z, rows);
    return rows;
  };
  // A variable that a row of its own fixes takes no bound multiplier: that row's meets its row of
  // the dual, from the multipliers of the rest.
  for (const Pin& pin : face.pinned) {
    (pin.row < problem.m_eq() ? lifted.y[pin.row] : lifted.z[pin.row - problem.m_eq()]) = 0.0;
  }
  // Taken while the pinned rows' multipliers are 0, so it holds what the other multipliers leave
  // in the dual. A leftover of 6 with entry 2 gives -3, as 6 + 2·(-3) = 0; a row of G would get 0
  // instead.
  const std::vector<double> before_pins = dual_rows();
  for (const auto& [row, var, entry] : face.pinned) {
    const double multiplier = -before_pins[var] / entry;
    if (row < problem.m_eq()) {
      lifted.y[row] = multiplier;
    } else {
      lifted.z[row - problem.m_eq()] = std::max(multiplier, 0.0);
    }
  }
  // Computed afresh because the pinned rows' new multipliers also enter the dual rows of variables
  // held at bounds. Stationarity sets this value equal to z_lb - z_ub, so 4 at a lower bound
  // becomes z_lb = 4. Variables fixed by a row match neither test.
  const std::vector<double> row_of_dual = dual_rows();
  for (std::size_t j = 0; j < n; ++j) {
    if (face.fixed[j] < 0) lifted.z_lb[j] = std::max(row_of_dual[j], 0.0);
    if (face.fixed[j] == 1) lifted.z_ub[j] = std::max(-row_of_dual[j], 0.0);
  }
  return lifted;
}

}  // namespace tarsel::convex
