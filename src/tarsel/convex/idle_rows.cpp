#include "tarsel/convex/idle_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/extrema.h"

namespace tarsel::convex {
namespace {

using base::kEpsilon;
constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

/// The tightest bound that the rows give a variable on one side, which row gave it, and the
/// tightest that any other row gives, so that a row can be judged without its own word.
struct Implied {
  double best;
  std::size_t row = kNoRow;
  double second;

  /// `value` as a bound below which the side must lie, from `row`; for a lower bound the values
  /// come negated.
  void offer(double value, std::size_t from) {
    if (value < best) {
      if (row != from) second = best;
      best = value;
      row = from;
    } else if (from != row && value < second) {
      second = value;
    }
  }

  /// The tightest bound of the rows other than `without`.
  [[nodiscard]] double without(std::size_t excluded) const {
    return row == excluded ? second : best;
  }
};

/// The box of the bounds, each side tightened by what the rows say.
class Box {
 public:
  explicit Box(const ConvexProblem& problem)
      : lower_(problem.n),
        upper_(problem.n),
        implied_lower_(problem.n, fresh()),
        implied_upper_(problem.n, fresh()) {
    for (std::size_t j = 0; j < problem.n; ++j) {
      lower_[j] = problem.has_lower(j) ? problem.lower(j) : -base::kInfinity;
      upper_[j] = problem.has_upper(j) ? problem.upper(j) : base::kInfinity;
    }
  }

  /// The bounds of variable j on the word of the bounds and of every row but `without`.
  [[nodiscard]] double lower(std::size_t j, std::size_t without = kNoRow) const {
    return base::max_ignoring_nan(lower_[j], -implied_lower_[j].without(without));
  }
  [[nodiscard]] double upper(std::size_t j, std::size_t without = kNoRow) const {
    return base::min_ignoring_nan(upper_[j], implied_upper_[j].without(without));
  }

  /// Takes the word of the rows `sign`·m·x ≤ `sign`·rhs of M for which `takes(row)` holds, each
  /// known as row `offset` + its index, given the bounds alone. A bound is widened by the rounding
  /// of the sums it comes from.
  template <typename Takes>
  void tighten(std::span<const Triplet> M, ConstSlice rhs, double sign, std::size_t offset,
               Takes takes) {
    std::vector<Least> least(rhs.size());
    for (const Triplet& entry : M) {
      const double a = sign * entry.value;
      if (a == 0.0) continue;
      Least& row = least[entry.row];
      row.count += 1;
      const double term = least_term(a, entry.col);
      if (!std::isfinite(a)) {
        row.usable = false;
      } else if (std::isinf(term)) {
        row.unbounded += 1;
      } else {
        row.sum += term;
        row.size += std::abs(term);
      }
    }
    for (const Triplet& entry : M) {
      const double a = sign * entry.value;
      const Least& row = least[entry.row];
      const double bound = sign * rhs[entry.row];
      if (a == 0.0 || !row.usable || !std::isfinite(bound) || !takes(entry.row)) continue;
      const double term = least_term(a, entry.col);
      double others = 0.0;
      if (row.unbounded == 0) {
        others = row.sum - term;
      } else if (row.unbounded == 1 && std::isinf(term)) {
        others = row.sum;
      } else {
        continue;
      }
      const double rounding = 2.0 * static_cast<double>(row.count + 2) * kEpsilon *
                              (std::abs(bound) + row.size + std::abs(term));
      const double limit = (bound - others + rounding) / a;
      if (a > 0.0) {
        implied_upper_[entry.col].offer(std::nextafter(limit, base::kInfinity), offset + entry.row);
      } else {
        implied_lower_[entry.col].offer(-std::nextafter(limit, -base::kInfinity),
                                        offset + entry.row);
      }
    }
  }

  /// Forgets what the rows said.
  void reset() {
    std::ranges::fill(implied_lower_, fresh());
    std::ranges::fill(implied_upper_, fresh());
  }

 private:
  struct Least {
    double sum = 0.0;
    double size = 0.0;
    std::size_t unbounded = 0;
    std::size_t count = 0;
    bool usable = true;
  };

  static Implied fresh() {
    return {.best = base::kInfinity, .row = kNoRow, .second = base::kInfinity};
  }

  /// min a·x_j over the bounds alone.
  [[nodiscard]] double least_term(double a, std::size_t j) const {
    return a > 0.0 ? a * lower_[j] : a * upper_[j];
  }

  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<Implied> implied_lower_;  ///< Negated, so that smaller is tighter on both sides.
  std::vector<Implied> implied_upper_;
};

/// Whether each row of G, among those `looked_at`, stays below its h by the margin over `box`,
/// each judged without its own word.
std::vector<bool> rows_out_of_reach(const ConvexProblem& problem, const Box& box,
                                    const std::vector<bool>& looked_at) {
  const std::size_t m = problem.m_ineq();
  std::vector<double> reach(m, 0.0);
  std::vector<double> size(m, 0.0);
  for (const Triplet& entry : problem.G) {
    if (!looked_at[entry.row] || entry.value == 0.0) continue;
    const double bound =
        entry.value > 0.0 ? box.upper(entry.col, entry.row) : box.lower(entry.col, entry.row);
    const double term = entry.value * bound;  // +∞ where that side is open; NaN for a NaN entry
    reach[entry.row] += term;
    size[entry.row] += std::abs(term);
  }
  std::vector<bool> out(m, false);
  for (std::size_t i = 0; i < m; ++i) {
    const double h = problem.h[i];
    out[i] = looked_at[i] && std::isfinite(h) &&
             reach[i] <= h - IdleRows::kIdleMargin * (size[i] + std::abs(h));
  }
  return out;
}

/// The rows of the orthant that bind nothing.
std::vector<bool> idle_rows(const ConvexProblem& problem, const std::vector<bool>& orthant) {
  const std::size_t m = problem.m_ineq();
  std::vector<bool> idle(m, false);
  bool any_finite = false;
  for (std::size_t i = 0; i < m; ++i) {
    idle[i] = orthant[i] && problem.h[i] == base::kInfinity;
    any_finite = any_finite || (orthant[i] && !idle[i]);
  }
  if (!any_finite) return idle;
  const auto every_row = [](std::size_t) { return true; };
  const std::size_t equalities = m;
  std::vector<bool> candidates(m, false);
  {
    Box box(problem);
    box.tighten(problem.A, problem.b, 1.0, equalities, every_row);
    box.tighten(problem.A, problem.b, -1.0, equalities, every_row);
    box.tighten(problem.G, problem.h, 1.0, 0, [&](std::size_t i) { return orthant[i]; });
    std::vector<bool> finite(m, false);
    for (std::size_t i = 0; i < m; ++i) finite[i] = orthant[i] && !idle[i];
    candidates = rows_out_of_reach(problem, box, finite);
  }
  if (std::ranges::none_of(candidates, [](bool c) { return c; })) return idle;
  // The candidates are judged again on the word of the rows that stay alone.
  Box box(problem);
  box.tighten(problem.A, problem.b, 1.0, equalities, every_row);
  box.tighten(problem.A, problem.b, -1.0, equalities, every_row);
  box.tighten(problem.G, problem.h, 1.0, 0,
              [&](std::size_t i) { return orthant[i] && !candidates[i]; });
  const std::vector<bool> out = rows_out_of_reach(problem, box, candidates);
  for (std::size_t i = 0; i < m; ++i) idle[i] = idle[i] || out[i];
  return idle;
}

/// Which rows of G lie in the orthant: all where no cones are given.
std::vector<bool> orthant_rows(const ConvexProblem& problem, std::span<const ConeSpec> cones) {
  if (cones.empty()) return std::vector<bool>(problem.m_ineq(), true);
  std::vector<bool> orthant;
  orthant.reserve(problem.m_ineq());
  for (const ConeSpec& cone : cones) {
    orthant.insert(orthant.end(), cone.rows(), cone.kind == ConeKind::Nonneg);
  }
  orthant.resize(problem.m_ineq(), false);
  return orthant;
}

}  // namespace

std::vector<bool> far_rows(const ConvexProblem& problem, std::span<const int> columns,
                           std::span<const ConeSpec> cones) {
  const std::size_t m = problem.m_ineq();
  std::vector<bool> far = orthant_rows(problem, cones);
  std::vector<double> terms(m, 0.0);
  for (const Triplet& entry : problem.G) {
    const double unit = columns.empty() ? 1.0 : std::ldexp(1.0, columns[entry.col]);
    terms[entry.row] += std::abs(entry.value) * unit;  // NaN for a NaN entry
  }
  for (std::size_t i = 0; i < m; ++i) {
    far[i] = far[i] && std::isfinite(problem.h[i]) && terms[i] > 0.0 &&
             problem.h[i] > kFarRatio * terms[i];
  }
  return far;
}

bool answers_with_rows(const ConvexProblem& problem, const std::vector<bool>& rows,
                       const ConvexResult& result) {
  if (result.status == ConvexStatus::PrimalInfeasible) return true;
  const bool direction = result.status == ConvexStatus::DualInfeasible;
  if (!direction && result.status != ConvexStatus::Optimal &&
      result.status != ConvexStatus::OptimalInaccurate) {
    return false;
  }
  std::vector<double> Gx(problem.m_ineq(), 0.0);
  for (const Triplet& entry : problem.G) {
    if (rows[entry.row]) Gx[entry.row] += entry.value * result.x[entry.col];
  }
  for (std::size_t i = 0; i < Gx.size(); ++i) {
    if (rows[i] && !(Gx[i] <= (direction ? 0.0 : problem.h[i]))) return false;
  }
  return true;
}

IdleRows::IdleRows(const ConvexProblem& problem)
    : IdleRows(problem, idle_rows(problem, std::vector<bool>(problem.m_ineq(), true)), {}) {}

IdleRows::IdleRows(const ConvexProblem& problem, std::span<const ConeSpec> cones)
    : IdleRows(leaving_out(problem, idle_rows(problem, orthant_rows(problem, cones)), cones)) {}

IdleRows IdleRows::leaving_out(const ConvexProblem& problem, std::vector<bool> rows,
                               std::span<const ConeSpec> cones) {
  std::vector<ConeSpec> kept_cones;
  std::size_t first = 0;
  for (const ConeSpec& cone : cones) {
    if (cone.kind != ConeKind::Nonneg) {
      kept_cones.push_back(cone);
    } else {
      std::size_t kept = 0;
      for (std::size_t i = first; i < first + cone.rows(); ++i) kept += rows[i] ? 0 : 1;
      if (kept > 0) kept_cones.push_back(ConeSpec::nonneg(kept));
    }
    first += cone.rows();
  }
  return {problem, std::move(rows), std::move(kept_cones)};
}

IdleRows::IdleRows(const ConvexProblem& problem, std::vector<bool> idle,
                   std::vector<ConeSpec> cones)
    : given_(problem), idle_(std::move(idle)), cones_(std::move(cones)) {
  build();
}

IdleRows IdleRows::infinite(const ConvexProblem& problem) {
  std::vector<bool> idle(problem.m_ineq(), false);
  for (std::size_t i = 0; i < idle.size(); ++i) idle[i] = problem.h[i] == base::kInfinity;
  return {problem, std::move(idle), {}};
}

void IdleRows::build() {
  const std::size_t m = given_.m_ineq();
  std::vector<std::size_t> renumbered(m, kNoRow);
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < m; ++i) {
    if (idle_[i]) continue;
    renumbered[i] = kept.size();
    kept.push_back(i);
  }
  if (kept.size() == m) return;
  ConvexProblem reduced{.P = given_.P,
                        .c = given_.c,
                        .A = given_.A,
                        .b = given_.b,
                        .lb = given_.lb,
                        .ub = given_.ub,
                        .n = given_.n};
  reduced.G.reserve(given_.G.size());
  for (const Triplet& entry : given_.G) {
    if (renumbered[entry.row] != kNoRow) {
      reduced.G.push_back({.row = renumbered[entry.row], .col = entry.col, .value = entry.value});
    }
  }
  reduced.h.reserve(kept.size());
  for (const std::size_t i : kept) reduced.h.push_back(given_.h[i]);
  reduced_ = std::move(reduced);
  kept_ = std::move(kept);
}

std::vector<double> IdleRows::restrict_rows(std::span<const double> z) const {
  if (!kept_) return {z.begin(), z.end()};
  std::vector<double> restricted;
  restricted.reserve(kept_->size());
  for (const std::size_t i : *kept_) {
    if (i < z.size()) restricted.push_back(z[i]);
  }
  return restricted;
}

ConvexWarmStart IdleRows::restrict_warm_start(ConvexWarmStart warm) const {
  if (!kept_) return warm;
  // Entries beyond the given rows follow unchanged, so a z of another length keeps its
  // difference in length.
  std::vector<double> z = restrict_rows(warm.z);
  if (warm.z.size() > given_.m_ineq()) {
    z.insert(z.end(), warm.z.begin() + static_cast<std::ptrdiff_t>(given_.m_ineq()), warm.z.end());
  }
  warm.z = std::move(z);
  return warm;
}

ConvexResult IdleRows::expand_result(ConvexResult result) const {
  if (!kept_) return result;
  std::vector<double> z(given_.m_ineq(), 0.0);
  for (std::size_t k = 0; k < std::min(kept_->size(), result.z.size()); ++k) {
    z[(*kept_)[k]] = result.z[k];
  }
  result.z = std::move(z);
  return result;
}

}  // namespace tarsel::convex
