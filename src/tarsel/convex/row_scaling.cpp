#include "tarsel/convex/row_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

/// So that every factor is a normal number.
constexpr int kLargestExponent = 1022;

/// The exponent e of 2^e ≤ |v| < 2^(e+1) for a finite v other than 0; nothing otherwise.
std::optional<int> exponent_of(double v) {
  if (v == 0.0 || !std::isfinite(v)) return std::nullopt;
  return std::ilogb(v);
}

/// The exponent of x_j's unit in the copy for each column, or none where all are 0.
using ColumnExponents = std::span<const int>;

int column_exponent(ColumnExponents columns, std::size_t col) {
  return columns.empty() ? 0 : columns[col];
}

/// For each row of M·2^columns, ‖row‖₂ = 2^e·√Σ(v·2⁻ᵉ)² with 2^e the power of two at or below its
/// largest entry, so that every square lies in [0, 4). The exponents e, and the roots √Σ(v·2⁻ᵉ)²
/// in [1, 2·√k) for k entries; a row without a finite nonzero entry has the root 0.
struct ScaledNorms {
  std::vector<int> exponents;
  std::vector<double> roots;
};

ScaledNorms scaled_norms(std::span<const Triplet> M, std::size_t row_count,
                         ColumnExponents columns = {}) {
  ScaledNorms norms{std::vector<int>(row_count, 0), std::vector<double>(row_count, 0.0)};
  std::vector<std::optional<int>> largest(row_count);
  for (const Triplet& entry : M) {
    const std::optional<int> exponent = exponent_of(entry.value);
    if (!exponent) continue;
    const int scaled = *exponent + column_exponent(columns, entry.col);
    largest[entry.row] = std::max(largest[entry.row].value_or(scaled), scaled);
  }
  for (std::size_t i = 0; i < row_count; ++i) norms.exponents[i] = largest[i].value_or(0);
  for (const Triplet& entry : M) {
    const int shift = column_exponent(columns, entry.col) - norms.exponents[entry.row];
    const double scaled = std::ldexp(entry.value, shift);
    if (std::isfinite(scaled)) norms.roots[entry.row] += scaled * scaled;
  }
  for (double& root : norms.roots) root = std::sqrt(root);
  return norms;
}

/// The k with 2ᵏ ≤ ‖row‖₂ < 2ᵏ⁺¹ for each row of M·2^columns; nothing for a row without a finite
/// nonzero entry.
std::vector<std::optional<int>> norm_exponents(std::span<const Triplet> M, std::size_t row_count,
                                               ColumnExponents columns = {}) {
  const ScaledNorms norms = scaled_norms(M, row_count, columns);
  std::vector<std::optional<int>> exponents(row_count);
  for (std::size_t i = 0; i < row_count; ++i) {
    if (norms.roots[i] > 0.0) exponents[i] = norms.exponents[i] + std::ilogb(norms.roots[i]);
  }
  return exponents;
}

/// 2⁻ᵏ, which brings a size in [2ᵏ, 2ᵏ⁺¹) into [1, 2); 1 for nothing.
double factor_for(std::optional<int> exponent) {
  if (!exponent) return 1.0;
  return std::ldexp(1.0, std::clamp(-*exponent, -kLargestExponent, kLargestExponent));
}

std::vector<double> row_factors(std::span<const Triplet> M, std::size_t row_count) {
  std::vector<double> factors;
  for (const std::optional<int> exponent : norm_exponents(M, row_count)) {
    factors.push_back(factor_for(exponent));
  }
  return factors;
}

/// The exponents of the factors of a balanced copy: x = 2^columns·x', each row of A and G times
/// 2^rows, and the objective times 2^objective.
struct Balance {
  std::vector<int> equalities;
  std::vector<int> inequalities;
  std::vector<int> columns;
  int objective = 0;
};

/// The exponent of each finite nonzero entry of a matrix.
struct EntryExponent {
  std::size_t row;
  std::size_t col;
  int exponent;
};

std::vector<EntryExponent> entry_exponents(std::span<const Triplet> M) {
  std::vector<EntryExponent> exponents;
  exponents.reserve(M.size());
  for (const Triplet& entry : M) {
    if (const std::optional<int> exponent = exponent_of(entry.value)) {
      exponents.push_back({.row = entry.row, .col = entry.col, .exponent = *exponent});
    }
  }
  return exponents;
}

void raise(std::optional<int>& largest, int exponent) {
  largest = std::max(largest.value_or(exponent), exponent);
}

/// The exponents e that bring each row's 2-norm into [1, 2) by 2^e; 0 for a row without entries.
std::vector<int> unit_norm_exponents(std::span<const Triplet> M, std::size_t row_count,
                                     ColumnExponents columns) {
  std::vector<int> exponents;
  exponents.reserve(row_count);
  for (const std::optional<int> exponent : norm_exponents(M, row_count, columns)) {
    exponents.push_back(-exponent.value_or(0));
  }
  return exponents;
}

/// The objective of a balanced copy and the exponents of its entries, to find the one that brings
/// its largest entry of c and P into [1, 2). An objective with an entry that is NaN or infinite
/// keeps its units.
class ObjectiveEntries {
 public:
  explicit ObjectiveEntries(const ConvexProblem& problem) : curvature_(entry_exponents(problem.P)) {
    is_finite_ = std::isfinite(largest_objective_entry(problem));
    for (std::size_t j = 0; j < problem.c.size(); ++j) {
      if (const std::optional<int> exponent = exponent_of(problem.c[j])) {
        cost_.push_back({.row = j, .col = j, .exponent = *exponent});
      }
    }
  }

  [[nodiscard]] int unit_exponent(ColumnExponents columns) const {
    if (!is_finite_) return 0;
    std::optional<int> largest;
    for (const auto& [j, unused, exponent] : cost_) raise(largest, exponent + columns[j]);
    for (const auto& [row, col, exponent] : curvature_) {
      raise(largest, exponent + columns[row] + columns[col]);
    }
    return -largest.value_or(0);
  }

 private:
  std::vector<EntryExponent> cost_;
  std::vector<EntryExponent> curvature_;
  bool is_finite_ = true;
};

/// log₂|v| of each finite nonzero entry of M in units 2^common, and 2^rows_i for its row where
/// `rows` are given.
struct EntryLog {
  std::size_t row;
  std::size_t col;
  double log;
};

std::vector<EntryLog> entry_logs(std::span<const Triplet> M, std::span<const int> rows,
                                 int common = 0) {
  std::vector<EntryLog> logs;
  logs.reserve(M.size());
  for (const Triplet& entry : M) {
    if (entry.value == 0.0 || !std::isfinite(entry.value)) continue;
    const int row_exponent = common + (rows.empty() ? 0 : rows[entry.row]);
    logs.push_back({.row = entry.row,
                    .col = entry.col,
                    .log = std::log2(std::abs(entry.value)) + row_exponent});
  }
  return logs;
}

/// The most passes over the entries, and the largest change of a variable's log₂-unit below
/// which they stop.
constexpr int kBalancingPasses = 20;
constexpr double kSettled = 0.05;

/// c as the diagonal entries (j, j) of a matrix.
std::vector<Triplet> cost_matrix(ConstSlice c) {
  std::vector<Triplet> entries;
  entries.reserve(c.size());
  for (std::size_t j = 0; j < c.size(); ++j) entries.push_back({j, j, c[j]});
  return entries;
}

/// The entries of a problem as logs: each row of A and G, and the objective, in the units of the
/// copy's first step.
struct ProblemLogs {
  std::vector<EntryLog> curvature;
  std::vector<EntryLog> cost;  ///< c_j as the entry (j, j).
  std::vector<EntryLog> equalities;
  std::vector<EntryLog> inequalities;
  std::size_t m_eq = 0;
  std::size_t m_ineq = 0;
};

/// The log₂-units v_j of the variables, u_i of the rows of A and G, and w of the objective that
/// minimise the sum of the squares of log₂|m_ij| + u_i + v_j over the entries of A and G,
/// log₂|p_ij| + w + v_i + v_j over those of P and log₂|c_j| + w + v_j: the units in which the
/// entries of [P Aᵀ Gᵀ; A; G] and c are as near 1 as they can be on average. Where P has entries
/// the minimiser is unique, and otherwise only (u + t, v − t, w + t) is open, which changes no
/// entry but those of P. So it gives the same copy for a program with its variables in any units.
/// Each pass solves for the rows, the variables and the objective in turn, each given the others,
/// and then for that shift t, which passes alone settle slowly.
std::vector<double> balanced_column_logs(std::size_t n, const ProblemLogs& logs) {
  std::vector<double> columns(n, 0.0);
  std::vector<double> eq_rows(logs.m_eq, 0.0);
  std::vector<double> ineq_rows(logs.m_ineq, 0.0);
  double objective = 0.0;
  std::vector<double> sums;
  std::vector<double> weights;
  const auto solve_rows = [&](std::span<const EntryLog> M, std::vector<double>& rows) {
    sums.assign(rows.size(), 0.0);
    weights.assign(rows.size(), 0.0);
    for (const auto& [row, col, log] : M) {
      sums[row] += log + columns[col];
      weights[row] += 1.0;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i] = weights[i] > 0.0 ? -sums[i] / weights[i] : 0.0;
    }
  };
  const auto add_rows = [&](std::span<const EntryLog> M, const std::vector<double>& rows) {
    for (const auto& [row, col, log] : M) {
      sums[col] += log + rows[row];
      weights[col] += 1.0;
    }
  };
  for (int pass = 0; pass < kBalancingPasses; ++pass) {
    solve_rows(logs.equalities, eq_rows);
    solve_rows(logs.inequalities, ineq_rows);
    sums.assign(n, 0.0);
    weights.assign(n, 0.0);
    add_rows(logs.equalities, eq_rows);
    add_rows(logs.inequalities, ineq_rows);
    for (const auto& [j, unused, log] : logs.cost) {
      sums[j] += log + objective;
      weights[j] += 1.0;
    }
    // (log p_jj + w + 2·v_j)² weighs four times a term of one v_j; an entry off the diagonal
    // stands for its mirror too.
    for (const auto& [row, col, log] : logs.curvature) {
      if (row == col) {
        sums[col] += 2.0 * (log + objective);
        weights[col] += 4.0;
      } else {
        sums[row] += log + objective + columns[col];
        sums[col] += log + objective + columns[row];
        weights[row] += 1.0;
        weights[col] += 1.0;
      }
    }
    std::vector<double> solved = columns;
    for (std::size_t j = 0; j < n; ++j) {
      if (weights[j] > 0.0) solved[j] = -sums[j] / weights[j];
    }
    double objective_sum = 0.0;
    for (const auto& [j, unused, log] : logs.cost) objective_sum += log + solved[j];
    for (const auto& [row, col, log] : logs.curvature) {
      objective_sum += log + solved[row] + solved[col];
    }
    const std::size_t objective_terms = logs.cost.size() + logs.curvature.size();
    if (objective_terms > 0) objective = -objective_sum / static_cast<double>(objective_terms);
    // v + t with u − t and w − t changes only the terms of P, each by t.
    if (!logs.curvature.empty()) {
      double residual = 0.0;
      for (const auto& [row, col, log] : logs.curvature) {
        residual += log + objective + solved[row] + solved[col];
      }
      const double shift = -residual / static_cast<double>(logs.curvature.size());
      for (std::size_t j = 0; j < n; ++j) {
        if (weights[j] > 0.0) solved[j] += shift;
      }
      objective -= shift;
    }
    double change = 0.0;
    for (std::size_t j = 0; j < n; ++j) change = std::max(change, std::abs(solved[j] - columns[j]));
    columns = std::move(solved);
    if (!(change >= kSettled)) break;
  }
  return columns;
}

/// Balances the rows of A and G, the variables and the objective by powers of two. The rows are
/// first brought to 2-norms in [1, 2) and the objective to a largest entry in [1, 2); in those
/// units each variable takes the power of two nearest its balanced log₂-unit; last, the rows and
/// the objective are brought to unit size again in the balanced variables. Each step depends only
/// on the copy as the steps before left it, and the first ones undo any power of two on a row or
/// the objective, so such a power changes no bit of the copy.
Balance balance(const ConvexProblem& problem) {
  Balance balance{.columns = std::vector<int>(problem.n, 0)};
  const ObjectiveEntries objective(problem);
  balance.equalities = unit_norm_exponents(problem.A, problem.m_eq(), {});
  balance.inequalities = unit_norm_exponents(problem.G, problem.m_ineq(), {});
  balance.objective = objective.unit_exponent(balance.columns);
  ProblemLogs given{.curvature = entry_logs(problem.P, {}, balance.objective),
                    .equalities = entry_logs(problem.A, balance.equalities),
                    .inequalities = entry_logs(problem.G, balance.inequalities),
                    .m_eq = problem.m_eq(),
                    .m_ineq = problem.m_ineq()};
  given.cost = entry_logs(cost_matrix(problem.c), {}, balance.objective);
  const std::vector<double> logs = balanced_column_logs(problem.n, given);
  for (std::size_t j = 0; j < problem.n; ++j) {
    const double rounded = std::round(logs[j]);
    balance.columns[j] = std::isfinite(rounded)
                             ? static_cast<int>(std::clamp(rounded, -double{kLargestExponent},
                                                           double{kLargestExponent}))
                             : 0;
  }
  balance.equalities = unit_norm_exponents(problem.A, problem.m_eq(), balance.columns);
  balance.inequalities = unit_norm_exponents(problem.G, problem.m_ineq(), balance.columns);
  balance.objective = objective.unit_exponent(balance.columns);
  return balance;
}

/// 2^e, within the normal numbers.
double power_of_two(int exponent) {
  return std::ldexp(1.0, std::clamp(exponent, -kLargestExponent, kLargestExponent));
}

std::vector<double> powers_of_two(std::span<const int> exponents) {
  std::vector<double> factors;
  factors.reserve(exponents.size());
  for (const int exponent : exponents) factors.push_back(power_of_two(exponent));
  return factors;
}

/// The rows of a cone other than the orthant take one factor, so that the block stays in its cone;
/// it is the factor of the block's largest row.
std::vector<double> inequality_factors(const ConvexProblem& problem,
                                       std::span<const ConeSpec> cones) {
  const std::vector<std::optional<int>> exponents = norm_exponents(problem.G, problem.m_ineq());
  std::vector<double> factors;
  factors.reserve(exponents.size());
  auto next = exponents.begin();
  for (const ConeSpec& cone : cones) {
    const auto block = std::span(next, next + static_cast<std::ptrdiff_t>(cone.rows()));
    next += static_cast<std::ptrdiff_t>(cone.rows());
    if (cone.kind == ConeKind::Nonneg) {
      for (const std::optional<int> exponent : block) factors.push_back(factor_for(exponent));
      continue;
    }
    if (block.empty()) continue;
    const std::optional<int> largest = std::ranges::max(block);  // nothing is below any exponent
    factors.insert(factors.end(), block.size(), factor_for(largest));
  }
  return factors;
}

/// Whether each row holds an entry other than 0. A NaN or an infinite entry counts.
std::vector<bool> rows_with_entries(std::span<const Triplet> M, std::size_t row_count) {
  std::vector<bool> has_entry(row_count, false);
  for (const Triplet& entry : M) {
    if (entry.value != 0.0) has_entry[entry.row] = true;
  }
  return has_entry;
}

/// How a row without entries fares: 0 = b or 0 ≤ h by its right-hand side alone. A NaN right-hand
/// side decides nothing, so such a row stays in the solve.
enum class EmptyRow { Holds, Fails, Undecided };

EmptyRow judge_equality(double b) {
  if (std::isnan(b)) return EmptyRow::Undecided;
  return b == 0.0 ? EmptyRow::Holds : EmptyRow::Fails;
}

EmptyRow judge_inequality(double h) {
  if (std::isnan(h)) return EmptyRow::Undecided;
  return h >= 0.0 ? EmptyRow::Holds : EmptyRow::Fails;
}

/// The rows kept in the solve, or none where all are; and the first row that fails, if any.
struct EmptyRows {
  std::optional<std::vector<std::size_t>> kept;
  std::optional<std::size_t> failing;
};

template <typename Judge>
EmptyRows judge_empty_rows(std::span<const Triplet> M, ConstSlice rhs, Judge judge) {
  const std::vector<bool> has_entry = rows_with_entries(M, rhs.size());
  EmptyRows rows;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    const EmptyRow verdict = has_entry[i] ? EmptyRow::Undecided : judge(rhs[i]);
    if (verdict == EmptyRow::Fails && !rows.failing) rows.failing = i;
    if (verdict != EmptyRow::Holds) kept.push_back(i);
  }
  if (kept.size() < rhs.size()) rows.kept = std::move(kept);
  return rows;
}

void scale_system(ConstSlice factors, std::vector<Triplet>& M, std::vector<double>& rhs) {
  for (Triplet& entry : M) entry.value *= factors[entry.row];
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] *= factors[i];
}

/// Leaves out of (M, rhs) the rows that are not `kept`, and numbers the others anew.
void keep_rows(std::span<const std::size_t> kept, std::vector<Triplet>& M,
               std::vector<double>& rhs) {
  constexpr std::size_t kLeftOut = static_cast<std::size_t>(-1);
  std::vector<std::size_t> renumbered(rhs.size(), kLeftOut);
  std::vector<double> kept_rhs;
  kept_rhs.reserve(kept.size());
  for (const std::size_t i : kept) {
    renumbered[i] = kept_rhs.size();
    kept_rhs.push_back(rhs[i]);
  }
  std::erase_if(M, [&](const Triplet& entry) { return renumbered[entry.row] == kLeftOut; });
  for (Triplet& entry : M) entry.row = renumbered[entry.row];
  rhs = std::move(kept_rhs);
}

/// v[i]·factors[i]·common for the entries that have a factor; the others stay as they are.
void multiply(ConstSlice factors, double common, std::vector<double>& v) {
  for (std::size_t i = 0; i < std::min(v.size(), factors.size()); ++i) {
    v[i] = v[i] * factors[i] * common;
  }
}

/// v[i]/factors[i]·common likewise.
void divide(ConstSlice factors, double common, std::vector<double>& v) {
  for (std::size_t i = 0; i < std::min(v.size(), factors.size()); ++i) {
    v[i] = v[i] / factors[i] * common;
  }
}

/// The entries of the `kept` rows of a vector for `row_count` rows; entries beyond those rows
/// follow unchanged, so a vector of another length keeps its difference in length.
std::vector<double> restrict_to(std::span<const std::size_t> kept, std::size_t row_count,
                                const std::vector<double>& v) {
  std::vector<double> restricted;
  for (const std::size_t i : kept) {
    if (i < v.size()) restricted.push_back(v[i]);
  }
  if (v.size() > row_count) restricted.insert(restricted.end(), v.begin() + row_count, v.end());
  return restricted;
}

/// The reverse for a result of the kept rows: the rows left out get 0.
std::vector<double> expand_from(std::span<const std::size_t> kept, std::size_t row_count,
                                const std::vector<double>& v) {
  std::vector<double> expanded(row_count, 0.0);
  for (std::size_t k = 0; k < std::min(kept.size(), v.size()); ++k) expanded[kept[k]] = v[k];
  return expanded;
}

bool all_one(ConstSlice factors) {
  return std::ranges::all_of(factors, [](double factor) { return factor == 1.0; });
}

}  // namespace

std::vector<double> unit_row_factors(std::span<const Triplet> M, std::size_t row_count) {
  return row_factors(M, row_count);
}

double row_norm(std::span<const Triplet> row) {
  double largest = 0.0;
  for (const Triplet& entry : row) {
    if (std::isfinite(entry.value)) largest = std::max(largest, std::abs(entry.value));
  }
  if (!(largest > 0.0)) return 0.0;
  const int exponent = std::ilogb(largest);
  double sum = 0.0;
  for (const Triplet& entry : row) {
    const double scaled = std::ldexp(entry.value, -exponent);
    if (std::isfinite(scaled)) sum += scaled * scaled;
  }
  return std::ldexp(std::sqrt(sum), exponent);
}

double largest_objective_entry(const ConvexProblem& problem) {
  double largest = base::norm_inf(problem.c);
  for (const Triplet& entry : problem.P) {
    largest = base::max_carrying_nan(largest, std::abs(entry.value));
  }
  return largest;
}

double objective_unit_scale(const ConvexProblem& problem) {
  const double largest = largest_objective_entry(problem);
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return factor_for(std::ilogb(largest));
}

RowScaling::RowScaling(const ConvexProblem& problem) : problem_(problem) {
  const Balance balance = convex::balance(problem);
  equalities_.factors = powers_of_two(balance.equalities);
  inequalities_.factors = powers_of_two(balance.inequalities);
  objective_factor_ = power_of_two(balance.objective);
  if (std::ranges::any_of(balance.columns, [](int exponent) { return exponent != 0; })) {
    columns_ = powers_of_two(balance.columns);
  }
  EmptyRows equalities = judge_empty_rows(problem.A, problem.b, judge_equality);
  EmptyRows inequalities = judge_empty_rows(problem.G, problem.h, judge_inequality);
  equalities_.kept = std::move(equalities.kept);
  inequalities_.kept = std::move(inequalities.kept);
  if (equalities.failing) {
    failing_ = FailingRow{.is_equality = true, .row = *equalities.failing};
  } else if (inequalities.failing) {
    failing_ = FailingRow{.is_equality = false, .row = *inequalities.failing};
  }
  build_copy();
}

RowScaling::RowScaling(const ConvexProblem& problem, std::span<const ConeSpec> cones)
    : problem_(problem),
      equalities_{.factors = row_factors(problem.A, problem.m_eq())},
      inequalities_{.factors = inequality_factors(problem, cones)} {
  build_copy();
}

void RowScaling::build_copy() {
  if (all_one(equalities_.factors) && all_one(inequalities_.factors) && objective_factor_ == 1.0 &&
      columns_.empty() && !equalities_.kept && !inequalities_.kept) {
    return;
  }
  scales_ = true;
  scaled_.emplace(problem_);
  scale_system(equalities_.factors, scaled_->A, scaled_->b);
  scale_system(inequalities_.factors, scaled_->G, scaled_->h);
  for (Triplet& entry : scaled_->P) entry.value *= objective_factor_;
  scale(objective_factor_, scaled_->c);
  if (!columns_.empty()) scale_columns();
  if (equalities_.kept) keep_rows(*equalities_.kept, scaled_->A, scaled_->b);
  if (inequalities_.kept) keep_rows(*inequalities_.kept, scaled_->G, scaled_->h);
}

void RowScaling::scale_columns() {
  ConvexProblem& scaled = *scaled_;
  for (Triplet& entry : scaled.P) entry.value *= columns_[entry.row] * columns_[entry.col];
  for (Triplet& entry : scaled.A) entry.value *= columns_[entry.col];
  for (Triplet& entry : scaled.G) entry.value *= columns_[entry.col];
  multiply(columns_, 1.0, scaled.c);
  for (std::size_t j = 0; j < scaled.lb.size(); ++j) {
    scaled.lb[j] = problem_.has_lower(j) ? problem_.lb[j] / columns_[j] : -base::kInfinity;
  }
  for (std::size_t j = 0; j < scaled.ub.size(); ++j) {
    scaled.ub[j] = problem_.has_upper(j) ? problem_.ub[j] / columns_[j] : base::kInfinity;
  }
}

std::optional<ConvexResult> RowScaling::verdict() const {
  if (!failing_) return std::nullopt;
  ConvexResult result = zero_failure_result(problem_);
  // Aᵀy + Gᵀz = 0 for any multiplier of the row, and bᵀy + hᵀz < 0 for this one.
  if (failing_->is_equality) {
    result.y[failing_->row] = problem_.b[failing_->row] > 0.0 ? -1.0 : 1.0;
  } else {
    result.z[failing_->row] = 1.0;
  }
  result.status = ConvexStatus::PrimalInfeasible;
  return result;
}

ConvexWarmStart RowScaling::scale_warm_start(ConvexWarmStart warm) const {
  if (!scales_) return warm;
  divide(equalities_.factors, objective_factor_, warm.y);
  divide(inequalities_.factors, objective_factor_, warm.z);
  if (columns_.empty()) {
    scale(objective_factor_, warm.z_lb);
    scale(objective_factor_, warm.z_ub);
  } else {
    divide(columns_, 1.0, warm.x);
    multiply(columns_, objective_factor_, warm.z_lb);
    multiply(columns_, objective_factor_, warm.z_ub);
  }
  if (equalities_.kept) warm.y = restrict_to(*equalities_.kept, problem_.m_eq(), warm.y);
  if (inequalities_.kept) warm.z = restrict_to(*inequalities_.kept, problem_.m_ineq(), warm.z);
  return warm;
}

ConvexResult RowScaling::unscale_result(ConvexResult result) const {
  if (!scales_) return result;
  if (equalities_.kept) result.y = expand_from(*equalities_.kept, problem_.m_eq(), result.y);
  if (inequalities_.kept) result.z = expand_from(*inequalities_.kept, problem_.m_ineq(), result.z);
  const double unscale = 1.0 / objective_factor_;
  multiply(equalities_.factors, unscale, result.y);
  multiply(inequalities_.factors, unscale, result.z);
  if (columns_.empty()) {
    scale(unscale, result.z_lb);
    scale(unscale, result.z_ub);
  } else {
    multiply(columns_, 1.0, result.x);
    divide(columns_, unscale, result.z_lb);
    divide(columns_, unscale, result.z_ub);
  }
  result.obj *= unscale;
  for (ConvexIterRecord& record : result.iterates) record.objective *= unscale;
  return result;
}

}  // namespace tarsel::convex
