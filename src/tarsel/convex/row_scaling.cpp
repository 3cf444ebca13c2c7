#include "tarsel/convex/row_scaling.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

#include "base/extrema.h"
#include "tarsel/convex/unit_balance.h"

namespace tarsel::convex {
namespace {

/// 2⁻ᵏ, which brings a size in [2ᵏ, 2ᵏ⁺¹) into [1, 2); 1 for nothing.
double factor_for(std::optional<int> exponent) {
  if (!exponent) return 1.0;
  return std::ldexp(1.0, std::clamp(-*exponent, -kLargestExponent, kLargestExponent));
}

std::vector<double> row_factors(std::span<const Triplet> M, std::size_t row_count) {
  std::vector<double> factors;
  for (const std::optional<int> exponent : row_norm_exponents(M, row_count)) {
    factors.push_back(factor_for(exponent));
  }
  return factors;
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
  const std::vector<std::optional<int>> exponents = row_norm_exponents(problem.G, problem.m_ineq());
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

/// Whether each row holds an entry other than 0, a NaN or an infinite one included; and whether it
/// stores an entry at all.
struct RowEntries {
  std::vector<bool> has_value;
  std::vector<bool> has_position;
};

RowEntries row_entries(std::span<const Triplet> M, std::size_t row_count) {
  RowEntries rows{std::vector<bool>(row_count, false), std::vector<bool>(row_count, false)};
  for (const Triplet& entry : M) {
    rows.has_position[entry.row] = true;
    if (entry.value != 0.0) rows.has_value[entry.row] = true;
  }
  return rows;
}

/// How a row without entries fares: 0 = b or 0 ≤ h by its right-hand side alone. A NaN right-hand
/// side decides nothing, so such a row stays in the solve. A row with entries is undecided, but
/// for g·x ≤ +∞, which holds whatever x is.
enum class EmptyRow { Holds, Fails, Undecided };

EmptyRow judge_equality(double b, bool has_entries) {
  if (has_entries || std::isnan(b)) return EmptyRow::Undecided;
  return b == 0.0 ? EmptyRow::Holds : EmptyRow::Fails;
}

EmptyRow judge_inequality(double h, bool has_entries) {
  if (h == base::kInfinity) return EmptyRow::Holds;
  if (has_entries || std::isnan(h)) return EmptyRow::Undecided;
  return h >= 0.0 ? EmptyRow::Holds : EmptyRow::Fails;
}

/// The rows kept in the solve, or none where all are; and the first row that fails, if any.
struct RowsWithoutEntries {
  std::optional<std::vector<std::size_t>> kept;
  std::optional<std::size_t> failing;
};

/// A row whose entries are all 0 is judged by its right-hand side. By value, it is left out where
/// it holds; by position, a row is left out where it stores no entry and is decided, or where its
/// right-hand side is +∞, so that the rows left out depend on the pattern and the infinite
/// right-hand sides alone, as the bound rows do on the infinite bounds (one that fails ends the
/// solve before it starts).
template <typename Judge>
RowsWithoutEntries judge_rows_without_entries(std::span<const Triplet> M, ConstSlice rhs,
                                              Judge judge, bool by_position) {
  const RowEntries entries = row_entries(M, rhs.size());
  RowsWithoutEntries rows;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < rhs.size(); ++i) {
    const EmptyRow verdict = judge(rhs[i], entries.has_value[i]);
    if (verdict == EmptyRow::Fails && !rows.failing) rows.failing = i;
    const bool by_pattern = !entries.has_position[i] || rhs[i] == base::kInfinity;
    const bool left_out =
        by_position ? by_pattern && verdict != EmptyRow::Undecided : verdict == EmptyRow::Holds;
    if (!left_out) kept.push_back(i);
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

/// v[i]·factors[i]·2^exponent, or v[i]/factors[i]·2^exponent with `over`: the power of two is
/// applied as an exponent, exact wherever the result is a normal number, however far out of range
/// 2^exponent itself is.
void shift(ConstSlice factors, int exponent, std::vector<double>& v, bool over = false) {
  for (std::size_t i = 0; i < std::min(v.size(), factors.size()); ++i) {
    v[i] = std::ldexp(over ? v[i] / factors[i] : v[i] * factors[i], exponent);
  }
}

/// v[j]·2^(exponent + columns[j]), or v[j]·2^exponent where no column has another unit.
void shift_columns(std::span<const int> columns, int exponent, std::vector<double>& v) {
  for (std::size_t j = 0; j < v.size(); ++j) {
    v[j] = std::ldexp(v[j], exponent + (j < columns.size() ? columns[j] : 0));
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

double objective_unit_scale(const ConvexProblem& problem) {
  const double largest = largest_objective_entry(problem);
  if (!(largest > 0.0) || !std::isfinite(largest)) return 1.0;
  return factor_for(std::ilogb(largest));
}

RowScaling::RowScaling(const ConvexProblem& problem, EmptyRows empty_rows)
    : RowScaling(problem, balance_units(problem), empty_rows) {}

RowScaling::RowScaling(const ConvexProblem& problem, const UnitBalance& balance,
                       EmptyRows empty_rows)
    : problem_(problem) {
  equalities_.factors = powers_of_two(balance.equalities);
  inequalities_.factors = powers_of_two(balance.inequalities);
  objective_exponent_ = balance.objective;
  if (std::ranges::any_of(balance.columns, [](int exponent) { return exponent != 0; })) {
    columns_ = powers_of_two(balance.columns);
    column_exponents_ = balance.columns;
  }
  judge_empty_rows(empty_rows);
  build_copy();
}

RowScaling::RowScaling(const ConvexProblem& problem, std::span<const ConeSpec> cones)
    : problem_(problem),
      equalities_{.factors = row_factors(problem.A, problem.m_eq())},
      inequalities_{.factors = inequality_factors(problem, cones)} {
  build_copy();
}

void RowScaling::judge_empty_rows(EmptyRows empty_rows) {
  const bool by_position = empty_rows == EmptyRows::ByPosition;
  auto equalities = judge_rows_without_entries(problem_.A, problem_.b, judge_equality, by_position);
  auto inequalities =
      judge_rows_without_entries(problem_.G, problem_.h, judge_inequality, by_position);
  equalities_.kept = std::move(equalities.kept);
  inequalities_.kept = std::move(inequalities.kept);
  if (equalities.failing) {
    failing_ = FailingRow{.is_equality = true, .row = *equalities.failing};
  } else if (inequalities.failing) {
    failing_ = FailingRow{.is_equality = false, .row = *inequalities.failing};
  }
}

void RowScaling::build_copy() {
  if (all_one(equalities_.factors) && all_one(inequalities_.factors) && objective_exponent_ == 0 &&
      columns_.empty() && !equalities_.kept && !inequalities_.kept) {
    return;
  }
  scales_ = true;
  scaled_.emplace(problem_);
  scale_system(equalities_.factors, scaled_->A, scaled_->b);
  scale_system(inequalities_.factors, scaled_->G, scaled_->h);
  // The objective's factor and the columns' are one exponent for each entry, so that a factor
  // beyond the normal numbers, as an objective far from its variables' units asks for, is exact.
  const auto column = [this](std::size_t j) {
    return column_exponents_.empty() ? 0 : column_exponents_[j];
  };
  for (Triplet& entry : scaled_->P) {
    entry.value =
        std::ldexp(entry.value, objective_exponent_ + column(entry.row) + column(entry.col));
  }
  shift_columns(column_exponents_, objective_exponent_, scaled_->c);
  if (!columns_.empty()) scale_columns();
  if (equalities_.kept) keep_rows(*equalities_.kept, scaled_->A, scaled_->b);
  if (inequalities_.kept) keep_rows(*inequalities_.kept, scaled_->G, scaled_->h);
}

void RowScaling::scale_columns() {
  ConvexProblem& scaled = *scaled_;
  for (Triplet& entry : scaled.A) entry.value *= columns_[entry.col];
  for (Triplet& entry : scaled.G) entry.value *= columns_[entry.col];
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
  shift(equalities_.factors, objective_exponent_, warm.y, true);
  shift(inequalities_.factors, objective_exponent_, warm.z, true);
  shift_columns(column_exponents_, objective_exponent_, warm.z_lb);
  shift_columns(column_exponents_, objective_exponent_, warm.z_ub);
  if (!columns_.empty()) divide(columns_, 1.0, warm.x);
  if (equalities_.kept) warm.y = restrict_to(*equalities_.kept, problem_.m_eq(), warm.y);
  if (inequalities_.kept) warm.z = restrict_to(*inequalities_.kept, problem_.m_ineq(), warm.z);
  return warm;
}

ConvexResult RowScaling::unscale_result(ConvexResult result) const {
  if (!scales_) return result;
  if (equalities_.kept) result.y = expand_from(*equalities_.kept, problem_.m_eq(), result.y);
  if (inequalities_.kept) result.z = expand_from(*inequalities_.kept, problem_.m_ineq(), result.z);
  // Each multiplier takes its row's factor and the objective's, or the objective's over its
  // variable's unit, as one exponent.
  int unscale = -objective_exponent_;
  const auto column = [this](std::size_t j) {
    return j < column_exponents_.size() ? column_exponents_[j] : 0;
  };
  if (result.status == ConvexStatus::PrimalInfeasible) {
    // A certificate holds at any positive multiple: the objective's factor, which it does not
    // involve, is taken only as far as its largest entry stays finite.
    std::optional<int> largest;
    const auto raise = [&largest](double v, int exponent) {
      if (v != 0.0 && std::isfinite(v)) {
        largest = std::max(largest.value_or(INT_MIN), std::ilogb(v) + exponent);
      }
    };
    for (std::size_t i = 0; i < result.y.size() && i < equalities_.factors.size(); ++i) {
      raise(result.y[i], std::ilogb(equalities_.factors[i]));
    }
    for (std::size_t i = 0; i < result.z.size() && i < inequalities_.factors.size(); ++i) {
      raise(result.z[i], std::ilogb(inequalities_.factors[i]));
    }
    for (std::size_t j = 0; j < result.z_lb.size(); ++j) raise(result.z_lb[j], -column(j));
    for (std::size_t j = 0; j < result.z_ub.size(); ++j) raise(result.z_ub[j], -column(j));
    if (largest) {
      unscale = std::min(unscale, std::numeric_limits<double>::max_exponent - 2 - *largest);
    }
  }
  shift(equalities_.factors, unscale, result.y);
  shift(inequalities_.factors, unscale, result.z);
  for (std::size_t j = 0; j < result.z_lb.size(); ++j) {
    result.z_lb[j] = std::ldexp(result.z_lb[j], unscale - column(j));
  }
  for (std::size_t j = 0; j < result.z_ub.size(); ++j) {
    result.z_ub[j] = std::ldexp(result.z_ub[j], unscale - column(j));
  }
  if (!columns_.empty()) multiply(columns_, 1.0, result.x);
  result.obj = std::ldexp(result.obj, -objective_exponent_);
  for (ConvexIterRecord& record : result.iterates) {
    record.objective = std::ldexp(record.objective, -objective_exponent_);
  }
  return result;
}

}  // namespace tarsel::convex
