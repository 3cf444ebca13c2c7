// Construction, bounds, scaling and index queries. The evaluations and the passage to and from the
// user's numbering have files of their own.

#include "tarsel/nlp/orig_voziz_nlp.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"

namespace tarsel {
namespace {

/// The bounds of the entries `bounded` of a block whose full numbers are `block`.
DenseVector select_bounds(std::span<const double> full, std::span<const Index> block,
                          std::span<const Index> bounded) {
  DenseVector bounds(static_cast<Index>(bounded.size()));
  const std::span<double> values = bounds.values_for_overwrite();
  // Two lookups: `bounded` holds positions within the block, and `block` turns these into full
  // numbers. With `block` = {0, 2, 3} and `bounded` = {1} the value is `full[2]`.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = full[block[bounded[k]]];
  return bounds;
}

// `outwards` is -1 for lower and 1 for upper bounds. With factor 1e-8 and cap 1e-4, a bound of 0
// moves by 1e-8, one of 1000 by 1e-5, and one of 1e6 by the cap instead of 1e-2.
void relax(DenseVector& bounds, double outwards, double factor, double cap) {
  for (double& bound : bounds.values_mut()) {
    const double relative = factor * base::max_ignoring_nan(std::abs(bound), 1.0);
    bound += outwards * base::min_ignoring_nan(relative, cap);
  }
}

// `rows[k]` is the position within d of the k-th bounded row. `row_factors` must not be the empty
// list that stands for all ones, since it is subscripted here.
void scale(DenseVector& bounds, std::span<const Index> rows, std::span<const double> row_factors) {
  const std::span<double> values = bounds.values_mut();
  for (std::size_t k = 0; k < values.size(); ++k) values[k] *= row_factors[rows[k]];
}

/// The names of the `selected` entries, of which an empty or missing one is none.
NameLists::List select_names(const MetaData& record, std::span<const Index> selected) {
  NameLists::List result(selected.size());
  const auto found = record.string_meta.find(kNamesKey);
  if (found == record.string_meta.end()) return result;
  const std::vector<std::string>& names = found->second;
  for (std::size_t k = 0; k < selected.size(); ++k) {
    const Index i = selected[k];
    // The problem may supply fewer names than there are entries; those beyond the end stay without
    // one.
    if (i < std::ssize(names) && !names[i].empty()) result[k] = names[i];
  }
  return result;
}

bool has_any(const NameLists::List& names) {
  return std::any_of(names.begin(), names.end(), [](const auto& name) { return name.has_value(); });
}

}  // namespace

base::Expected<std::unique_ptr<OrigVozizNlp>, std::string> OrigVozizNlp::create(
    TNLPAdapter adapter, double obj_scaling_factor) {
  const std::optional<ProblemBounds> bounds = query_bounds(adapter.tnlp(), adapter.nlp_info());
  if (!bounds) return base::Unexpected{"TNLP::get_bounds_info returned false on second call"};
  auto structure = query_derivative_structure(adapter);
  if (!structure) return base::Unexpected{structure.error()};
  // The queries that can fail are done by now, so the constructor has no error to report. It is
  // private, which is why `std::make_unique` cannot be used.
  return std::unique_ptr<OrigVozizNlp>(
      new OrigVozizNlp(std::move(adapter), *bounds, std::move(*structure), obj_scaling_factor));
}

// The initialisers call `partition()`, which reads `adapter_`. That member must therefore stay
// declared before the bounds and the expansion matrices, as members are initialised in the order
// of their declaration.
OrigVozizNlp::OrigVozizNlp(TNLPAdapter adapter, const ProblemBounds& bounds,
                           DerivativeStructure structure, double obj_scaling_factor)
    : adapter_(std::move(adapter)),
      structure_(std::move(structure)),
      x_l_(select_bounds(bounds.x_l, partition().reduced_to_full, partition().x_l_indices)),
      x_u_(select_bounds(bounds.x_u, partition().reduced_to_full, partition().x_u_indices)),
      d_l_(select_bounds(bounds.g_l, partition().d_rows, partition().d_l_indices)),
      d_u_(select_bounds(bounds.g_u, partition().d_rows, partition().d_u_indices)),
      px_l_({partition().n_x(), partition().x_l_indices}),
      px_u_({partition().n_x(), partition().x_u_indices}),
      pd_l_({partition().n_d(), partition().d_l_indices}),
      pd_u_({partition().n_d(), partition().d_u_indices}),
      obj_scaling_factor_(obj_scaling_factor),
      scaling_{.objective = obj_scaling_factor} {
  c_rhs_.reserve(partition().c_rows.size());
  // Rows of c are equalities, so the lower bound serves as the right-hand side. It stays in the
  // user's units, and neither `relax_bounds` nor `determine_scaling` changes it.
  for (const Index row : partition().c_rows) c_rhs_.push_back(bounds.g_l[row]);
}

void OrigVozizNlp::relax_bounds(double factor, double cap) {
  if (factor <= 0.0) return;
  relax(x_l_, -1.0, factor, cap);
  relax(x_u_, 1.0, factor, cap);
  relax(d_l_, -1.0, factor, cap);
  relax(d_u_, 1.0, factor, cap);
}

void OrigVozizNlp::determine_scaling(const NlpScalingSettings& settings) {
  scaling_ = compute_nlp_scaling(adapter_, structure_.full_jacobian_rows, settings);
  // The assignment above replaced the whole of `scaling_`, including the factor set at
  // construction, so that factor is multiplied in again: 0.25 from the gradients and -1 from the
  // caller give -0.25.
  scaling_.objective *= obj_scaling_factor_;
  // The bounds are scaled in place, so a second call would scale them twice. The rows of c need
  // nothing here, as their right-hand side is subtracted before scaling.
  if (!scaling_.d.empty()) {
    scale(d_l_, partition().d_l_indices, scaling_.d);
    scale(d_u_, partition().d_u_indices, scaling_.d);
  }
  // The caches hold scaled results, which the new factors make stale. The arrays in the user's
  // units do not depend on the factors and are kept.
  clear_evaluation_caches();
}

// Takes the values as they are, so bounds of d must already be scaled. Which entries have a bound
// does not change, since the expansion matrices are left alone.
void OrigVozizNlp::adjust_variable_bounds(const Vector& new_x_l, const Vector& new_x_u,
                                          const Vector& new_d_l, const Vector& new_d_u) {
  x_l_.copy(new_x_l);
  x_u_.copy(new_x_u);
  d_l_.copy(new_d_l);
  d_u_.copy(new_d_u);
}

// Any index may be asked about; one out of range is simply not free. The range test must come
// before the subscript.
bool OrigVozizNlp::is_free_variable(Index full_index) const {
  return 0 <= full_index && full_index < n_full_x() &&
         partition().full_to_reduced[full_index] != ProblemPartition::kRemoved;
}

std::optional<Index> OrigVozizNlp::c_position_of(Index full_row) const {
  const std::vector<Index>& rows = partition().c_rows;
  // The binary search relies on `c_rows` being in ascending order. With {1, 4, 6}, row 4 gives
  // position 1, while row 5 lands on the 6 and gives nothing.
  const auto found = std::lower_bound(rows.begin(), rows.end(), full_row);
  if (found == rows.end() || *found != full_row) return std::nullopt;
  return static_cast<Index>(found - rows.begin());
}

Index OrigVozizNlp::full_index_of(Index reduced_index) const {
  base::check(0 <= reduced_index && reduced_index < n_x(), "full_index_of: index out of range");
  return partition().reduced_to_full[reduced_index];
}

std::optional<NameLists> OrigVozizNlp::var_con_name_lists() {
  MetaData variables;
  MetaData constraints;
  if (!tnlp().var_con_names(variables, constraints)) return std::nullopt;
  // Both kinds of constraint draw on the one `constraints` record, which is indexed by the user's
  // row numbers.
  NameLists names{select_names(variables, partition().reduced_to_full),
                  select_names(constraints, partition().c_rows),
                  select_names(constraints, partition().d_rows)};
  // A problem that answers but names none of the kept entries is treated like one that has no
  // names.
  if (has_any(names.variables) || has_any(names.c_rows) || has_any(names.d_rows)) return names;
  return std::nullopt;
}

}  // namespace tarsel
