#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tarsel/convex/bound_rows.h"
#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"
#include "tarsel/convex/unit_balance.h"

namespace tarsel::convex {

/// For each of the `row_count` rows of M, the power of two that brings its 2-norm into [1, 2). The
/// entries are brought near 1 before they are squared, so no row overflows or underflows. A row
/// without a finite nonzero entry gets 1.
[[nodiscard]] std::vector<double> unit_row_factors(std::span<const Triplet> M,
                                                   std::size_t row_count);

/// ‖row‖₂, which overflows only where the norm itself does.
[[nodiscard]] double row_norm(std::span<const Triplet> row);

/// The power of two that brings the largest |entry| of c and P into [1, 2); 1 where there is none.
[[nodiscard]] double objective_unit_scale(const ConvexProblem& problem);

/// The loops judge their residuals in absolute terms, or against the largest of the data, so a row,
/// an objective or a variable far smaller or larger than the rest would be solved to a looser or
/// tighter tolerance than they are, and the same program in other units would get another verdict
/// or take other paths. This copy of a problem multiplies each row of A, and each cone block of G,
/// by a power of two that brings its 2-norm into [1, 2). For a QP it is the copy that the
/// program's `UnitBalance` sets out: it scales the rows, the objective and the variables, x =
/// d_j·x'_j. Powers of two are exact: the copy, and so its solve, is the same to the last bit
/// whatever power of two the caller's rows or objective carry. A change of the variables' units
/// only shifts the logs, so the copy of a program with its variables in other units is nearly the
/// same, and in other powers of two the same but where rounding its balance falls the other way.
///
/// A row of a QP without entries is no constraint on x: it holds or fails by its right-hand side
/// alone, so it is judged here and left out of the copy, where it would only take iterations; so
/// is a row g·x ≤ +∞, which holds whatever its entries.
class RowScaling {
 public:
  /// Which rows are left out of the copy once judged: those whose entries are all 0, or, where a
  /// series of programs must keep one structure whatever their values, those with no stored entry
  /// (and the rows g·x ≤ +∞, as the infinite bounds are).
  /// A row of stored zeros is judged alike in both.
  enum class EmptyRows { ByValue, ByPosition };

  /// A QP: every row of G is nonnegative, a block of its own. `problem` must outlive this object.
  explicit RowScaling(const ConvexProblem& problem, EmptyRows empty_rows = EmptyRows::ByValue);
  /// The same with the `balance_units(problem)` that the solve has already made, which its judge
  /// shares.
  RowScaling(const ConvexProblem& problem, const UnitBalance& balance,
             EmptyRows empty_rows = EmptyRows::ByValue);

  /// `cones` cover the rows of G; a nonnegative cone is a block for each of its rows. The
  /// variables, the objective and the rows without entries stay as they are, so the copy keeps
  /// `cones`.
  RowScaling(const ConvexProblem& problem, std::span<const ConeSpec> cones);

  /// The given problem itself where nothing needs scaling.
  [[nodiscard]] const ConvexProblem& problem() const { return scaled_ ? *scaled_ : problem_; }

  /// Solves the problem of `problem()` by `solve(problem, its bound rows)` as
  /// `solve_with_bound_rows` does, and hands the copy over so that it is not copied again.
  /// `problem()` may not be called afterwards.
  template <typename Solve>
  [[nodiscard]] ConvexResult solve_with_bound_rows(Solve solve) {
    if (!scaled_) return convex::solve_with_bound_rows(problem_, solve);
    return convex::solve_with_bound_rows(*std::exchange(scaled_, std::nullopt), solve);
  }

  /// A `PrimalInfeasible` result where a row without entries does not hold (0 = b with b ≠ 0, or
  /// 0 ≤ h with h < 0), its certificate that row alone; nothing otherwise.
  [[nodiscard]] std::optional<ConvexResult> verdict() const;

  /// Takes x to the variables of the copy, y and z to its rows, and the multipliers to its
  /// objective and variables.
  [[nodiscard]] ConvexWarmStart scale_warm_start(ConvexWarmStart warm) const;

  /// Brings a result of the copy back to the given variables, rows and objective. The multipliers
  /// of the rows left out are 0. Of the iteration records only the objective changes units.
  [[nodiscard]] ConvexResult unscale_result(ConvexResult result) const;

 private:
  /// The rows of one system: their factors, and the indices of those kept in the copy, or none
  /// where all are kept.
  struct Rows {
    std::vector<double> factors;
    std::optional<std::vector<std::size_t>> kept;
  };

  struct FailingRow {
    bool is_equality = false;
    std::size_t row = 0;
  };

  void judge_empty_rows(EmptyRows empty_rows);
  void build_copy();
  void scale_columns();

  const ConvexProblem& problem_;
  std::optional<ConvexProblem> scaled_;
  bool scales_ = false;
  Rows equalities_;
  Rows inequalities_;
  /// The copy's objective is the caller's times 2^objective_exponent_.
  int objective_exponent_ = 0;
  /// x = columns_·x' in the copy, columns_ = 2^column_exponents_; both empty where every variable
  /// keeps its units.
  std::vector<double> columns_;
  std::vector<int> column_exponents_;
  std::optional<FailingRow> failing_;
};

}  // namespace tarsel::convex
