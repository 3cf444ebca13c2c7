/*
 * Sorts variables into kept and fixed ones and constraint rows into equalities and the rest, using
 * nothing but their bounds. `partition_problem` first rejects crossed bounds, then fills one
 * `ProblemPartition` in two independent passes, one over the variables and one over the rows. Each
 * pass goes upwards and appends, so the index lists come out increasing, which code that selects
 * entries by them can rely on.
 */
#include "tarsel/nlp/problem_partition.h"

#include <optional>
#include <span>

#include "base/format.h"

namespace tarsel {
namespace {

std::optional<Exception> find_inconsistency(const char* what, std::span<const double> lower,
                                            std::span<const double> upper) {
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // Comparisons with NaN are false, so a NaN bound passes here and later counts as neither equal
    // nor present.
    if (lower[i] > upper[i]) {
      return Exception(
          ExceptionType::INCONSISTENT_BOUNDS,
          base::format(
              "There are inconsistent bounds on {} {}: lower = {:25.16f} and upper = {:25.16f}.",
              what, i, lower[i], upper[i]));
    }
  }
  return std::nullopt;
}

void partition_variables(const ProblemBounds& bounds, const PartitionRules& rules,
                         ProblemPartition& partition) {
  const auto n = static_cast<Index>(bounds.x_l.size());
  partition.full_to_reduced.assign(n, ProblemPartition::kRemoved);
  partition.reduced_to_full.reserve(n);
  for (Index i = 0; i < n; ++i) {
    const double lower = bounds.x_l[i];
    const double upper = bounds.x_u[i];
    // Only exactly equal bounds fix a variable; a very narrow interval leaves it free.
    const bool fixed = lower == upper;
    if (fixed && !rules.relax_fixed) {
      partition.fixed_indices.push_back(i);
      partition.fixed_values.push_back(lower);
      continue;
    }
    // The count before the append is the new variable's reduced number. For the bounds [0, 1], [2,
    // 2] and [−1e20, 5] under the default rules, `reduced_to_full` is {0, 2}, `full_to_reduced`
    // {0, −1, 1}, `x_l_indices` {0} and `x_u_indices` {0, 1}.
    const Index reduced = partition.n_x();
    partition.reduced_to_full.push_back(i);
    partition.full_to_reduced[i] = reduced;
    // A fixed variable that is kept gets both bounds whatever the thresholds say, as they alone
    // hold it at its value.
    if (fixed || lower > rules.nlp_lower_bound_inf) partition.x_l_indices.push_back(reduced);
    if (fixed || upper < rules.nlp_upper_bound_inf) partition.x_u_indices.push_back(reduced);
  }
}

void partition_constraints(const ProblemBounds& bounds, const PartitionRules& rules,
                           ProblemPartition& partition) {
  for (Index row = 0; row < std::ssize(bounds.g_l); ++row) {
    const double lower = bounds.g_l[row];
    const double upper = bounds.g_u[row];
    // Equalities go to c even when `relax_fixed` is set; that rule concerns variables only.
    if (lower == upper) {
      partition.c_rows.push_back(row);
      continue;
    }
    // Bounds of d are listed by position within d, not by row number, so this is read before the
    // append.
    const Index position = partition.n_d();
    partition.d_rows.push_back(row);
    if (lower > rules.nlp_lower_bound_inf) partition.d_l_indices.push_back(position);
    if (upper < rules.nlp_upper_bound_inf) partition.d_u_indices.push_back(position);
  }
}

}  // namespace

void ProblemPartition::insert_fixed_values(std::span<double> full_x) const {
  for (Index k = 0; k < n_fixed(); ++k) full_x[fixed_indices[k]] = fixed_values[k];
}

OrException<ProblemPartition> partition_problem(const ProblemBounds& bounds,
                                                const PartitionRules& rules) {
  // Variables are checked first, so their error is the one reported when both kinds are
  // inconsistent.
  if (auto error = find_inconsistency("variable", bounds.x_l, bounds.x_u)) {
    return base::Unexpected{*error};
  }
  if (auto error = find_inconsistency("constraint function", bounds.g_l, bounds.g_u)) {
    return base::Unexpected{*error};
  }
  ProblemPartition partition;
  partition_variables(bounds, rules, partition);
  partition_constraints(bounds, rules, partition);
  return partition;
}

}  // namespace tarsel
