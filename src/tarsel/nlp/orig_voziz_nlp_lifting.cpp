// How `OrigVozizNlp` carries points and multipliers between the user's problem and its own.

#include "base/check.h"
#include "tarsel/nlp/orig_voziz_nlp.h"

namespace tarsel {
namespace {

constexpr const char* kWrongDimension = "a vector does not fit the problem";

/// The entries of a vector with one for each of `indices`; it is not looked at if there are none.
std::span<const double> entries(const Vector& vector, std::span<const Index> indices,
                                const char* not_dense) {
  if (indices.empty()) return {};
  const std::span<const double> values = as_dense(vector, not_dense).values();
  // Callers read one value for each index without a further check, so a length mismatch has to
  // stop here.
  base::check(values.size() == indices.size(), kWrongDimension);
  return values;
}

/// outₖ ← value(k) for k < count.
template <class Value>
void generate(Vector& out, Index count, Value value) {
  // The length is checked before anything is written. The loop then sets each entry, which is why
  // the old contents need not be kept.
  base::check(out.dim() == count, kWrongDimension);
  const std::span<double> values = as_dense(out).values_for_overwrite();
  for (Index k = 0; k < count; ++k) values[k] = value(k);
}

/// The rows of c or of d.
struct RowBlock {
  // Both members are views into the partition and the scaling, so a block must not outlive them.
  // The blocks in this namespace are built for a single call.
  std::span<const Index> rows;
  std::span<const double> factors;

  // An empty list of factors means that the rows are not scaled.
  [[nodiscard]] double factor(Index k) const { return factors.empty() ? 1.0 : factors[k]; }

  void lift_multipliers(const Vector& y, std::span<double> lambda, const char* not_dense) const {
    const std::span<const double> values = entries(y, rows, not_dense);
    // A scaled row is factor·g, so its multiplier y acts on g as y·factor: with factor 4, y = 3
    // becomes 12. Only the entries at `rows` are written, which lets c and d fill the same list in
    // turn.
    for (Index k = 0; k < std::ssize(rows); ++k) lambda[rows[k]] = values[k] * factor(k);
  }

  void lift_values(const Vector& scaled, std::span<double> g, const char* not_dense) const {
    const std::span<const double> values = entries(scaled, rows, not_dense);
    // Values go the opposite way to multipliers: with factor 4, a scaled value of 8 becomes 2.
    for (Index k = 0; k < std::ssize(rows); ++k) g[rows[k]] = values[k] / factor(k);
  }

  // Undoes `lift_multipliers` and also applies `scale`: lambda = 12 with scale 0.5 and factor 4
  // gives y = 1.5.
  void reduce_multipliers(std::span<const double> lambda, double scale, Vector& y) const {
    generate(y, static_cast<Index>(rows.size()),
             [&](Index k) { return scale * lambda[rows[k]] / factor(k); });
  }
};

/// The variables that have a lower bound, or those that have an upper one.
struct BoundedVariables {
  const ProblemPartition& partition;
  std::span<const Index> indices;

  // Goes from a position in the bound list to a reduced number and on to a full one. With
  // `reduced_to_full` {0, 2, 3} and `indices` {1}, position 0 leads to reduced variable 1, which
  // is full variable 2.
  [[nodiscard]] Index full_index(Index k) const { return partition.reduced_to_full[indices[k]]; }

  [[nodiscard]] std::vector<double> lift_multipliers(const Vector& z, const char* not_dense) const {
    const std::span<const double> values = entries(z, indices, not_dense);
    // The list starts as zeros, so fixed variables and those without such a bound end with a zero
    // multiplier.
    std::vector<double> full(partition.n_full_x());
    for (Index k = 0; k < std::ssize(indices); ++k) full[full_index(k)] = values[k];
    return full;
  }

  void reduce_multipliers(std::span<const double> full, double scale, Vector& z) const {
    // Multipliers that the problem gave for fixed variables or absent bounds are never read.
    generate(z, static_cast<Index>(indices.size()),
             [&](Index k) { return scale * full[full_index(k)]; });
  }
};

BoundedVariables bounded_below(const ProblemPartition& p) { return {p, p.x_l_indices}; }
BoundedVariables bounded_above(const ProblemPartition& p) { return {p, p.x_u_indices}; }
RowBlock c_block(const ProblemPartition& p, const NlpScaling& s) { return {p.c_rows, s.c}; }
RowBlock d_block(const ProblemPartition& p, const NlpScaling& s) { return {p.d_rows, s.d}; }

}  // namespace

bool OrigVozizNlp::get_starting_point(Vector& x) {
  const auto start = query_starting_point(tnlp(), adapter_.nlp_info());
  // On either failure `x` is left as it was.
  if (!start || x.as<DenseVector>() == nullptr) return false;
  // Starting values of fixed variables are passed over; `lift_x` later puts in the fixed values
  // instead.
  generate(x, n_x(), [&](Index k) { return start->x[partition().reduced_to_full[k]]; });
  return true;
}

bool OrigVozizNlp::get_starting_constraint_multipliers(Vector& y_c, Vector& y_d) {
  const auto start =
      query_starting_point(tnlp(), adapter_.nlp_info(), StartingValues::ConstraintMultipliers);
  if (!start) return false;
  // Two scalings meet here: one common to all multipliers and one for each row.
  c_block(partition(), scaling_).reduce_multipliers(start->lambda, multiplier_scale(), y_c);
  d_block(partition(), scaling_).reduce_multipliers(start->lambda, multiplier_scale(), y_d);
  return true;
}

bool OrigVozizNlp::get_starting_bound_multipliers(Vector& z_l, Vector& z_u, Vector& v_l,
                                                  Vector& v_u) {
  // The constraint multipliers are needed too, because the slack multipliers are derived from them
  // below.
  const auto start =
      query_starting_point(tnlp(), adapter_.nlp_info(), StartingValues::AllMultipliers);
  if (!start) return false;
  bounded_below(partition()).reduce_multipliers(start->z_l, multiplier_scale(), z_l);
  bounded_above(partition()).reduce_multipliers(start->z_u, multiplier_scale(), z_u);

  // Stationarity in the slacks reads y_d = P_dU·v_u − P_dL·v_l, and at most one bound is active.
  DenseVector y_d(n_d());
  d_block(partition(), scaling_).reduce_multipliers(start->lambda, multiplier_scale(), y_d);
  // The zero factor discards what `v_l` held. Each entry becomes minus the y_d of its row, and the
  // next call does the same for `v_u` without the minus.
  pd_l_.trans_mult_vector(-1.0, y_d, 0.0, v_l);
  pd_u_.trans_mult_vector(1.0, y_d, 0.0, v_u);
  // Clamping leaves the sign of y_d to choose the bound. In a row with both bounds, y_d = −3 gives
  // v_l = 3 and v_u = 0, and y_d = 2 gives v_l = 0 and v_u = 2.
  raise_to_at_least(0.0, v_l);
  raise_to_at_least(0.0, v_u);
  return true;
}

void OrigVozizNlp::lift_x(const Vector& x, std::vector<double>& full) const {
  const std::span<const Index> kept = partition().reduced_to_full;
  const std::span<const double> values = entries(x, kept, "OrigVozizNlp expects DenseVector for x");
  // Old entries may survive the resize, but each variable is either kept or fixed, so the two
  // steps below overwrite them all. With kept {0, 2} and variable 1 fixed at 5, x = {7, 8} becomes
  // {7, 5, 8}.
  full.resize(n_full_x());
  for (std::size_t k = 0; k < kept.size(); ++k) full[kept[k]] = values[k];
  partition().insert_fixed_values(full);
}

void OrigVozizNlp::lift_y(const Vector& y_c, const Vector& y_d, std::vector<double>& full) const {
  // Nothing is cleared here either: c and d together hold each row of g exactly once, so both
  // calls are needed to replace the entries of a previous use.
  full.resize(n_full_g());
  c_block(partition(), scaling_)
      .lift_multipliers(y_c, full, "OrigVozizNlp expects DenseVector for y_c");
  d_block(partition(), scaling_)
      .lift_multipliers(y_d, full, "OrigVozizNlp expects DenseVector for y_d");
}

std::vector<double> OrigVozizNlp::lift_x_to_full(const Vector& x) const {
  std::vector<double> full;
  lift_x(x, full);
  return full;
}

std::vector<double> OrigVozizNlp::lift_y_to_full(const Vector& y_c, const Vector& y_d) const {
  std::vector<double> full;
  lift_y(y_c, y_d, full);
  return full;
}

std::vector<double> OrigVozizNlp::lift_g_to_full(const Vector& c, const Vector& d) const {
  std::vector<double> full(n_full_g());
  c_block(partition(), scaling_).lift_values(c, full, "OrigVozizNlp expects DenseVector for c");
  d_block(partition(), scaling_).lift_values(d, full, "OrigVozizNlp expects DenseVector for d");
  return full;
}

std::vector<double> OrigVozizNlp::lift_z_l_to_full(const Vector& z_l) const {
  // An empty vector stands for zero multipliers even if some variables have a lower bound;
  // otherwise the length check in `entries` would stop it.
  if (z_l.dim() == 0) return std::vector<double>(n_full_x());
  return bounded_below(partition())
      .lift_multipliers(z_l, "OrigVozizNlp expects DenseVector for z_l");
}

std::vector<double> OrigVozizNlp::lift_z_u_to_full(const Vector& z_u) const {
  if (z_u.dim() == 0) return std::vector<double>(n_full_x());
  return bounded_above(partition())
      .lift_multipliers(z_u, "OrigVozizNlp expects DenseVector for z_u");
}

std::vector<double> OrigVozizNlp::unscaled(std::vector<double> multipliers) const {
  // Removes the scale that the starting multipliers were given, so with a scale of 4 a multiplier
  // of 8 becomes 2.
  const double factor = 1.0 / multiplier_scale();
  // Zeros are skipped so that a negative factor does not give them a sign.
  for (double& multiplier : multipliers) {
    if (multiplier != 0.0) multiplier *= factor;
  }
  return multipliers;
}

std::vector<double> OrigVozizNlp::finalize_solution_lambda(const Vector& y_c,
                                                           const Vector& y_d) const {
  // Lifting takes out the row factors and `unscaled` the common scale. The starting value 12 that
  // became y = 1.5 with scale 0.5 and factor 4 goes to 6 and then back to 12.
  return unscaled(lift_y_to_full(y_c, y_d));
}

std::vector<double> OrigVozizNlp::finalize_solution_z_l(const Vector& z_l) const {
  constexpr const char* kNotDense = "OrigVozizNlp::finalize_solution_z_l expects DenseVector";
  // Bound multipliers carry no factor of their own, only the common scale.
  return unscaled(bounded_below(partition()).lift_multipliers(z_l, kNotDense));
}

std::vector<double> OrigVozizNlp::finalize_solution_z_u(const Vector& z_u) const {
  constexpr const char* kNotDense = "OrigVozizNlp::finalize_solution_z_u expects DenseVector";
  return unscaled(bounded_above(partition()).lift_multipliers(z_u, kNotDense));
}

}  // namespace tarsel
