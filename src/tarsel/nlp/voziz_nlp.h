#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/linalg/matrix.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

/// The names of the free variables and of the rows of c and d, as far as they have any.
struct NameLists {
  using List = std::vector<std::optional<std::string>>;

  List variables;
  List c_rows;
  List d_rows;
};

/// The scaled problem that the algorithms solve, over the free variables only:
///
///     minimise f(x)   subject to   c(x) = 0,
///     d_L ≤ P_dLᵀ·d(x),   P_dUᵀ·d(x) ≤ d_U,   x_L ≤ P_xLᵀ·x,   P_xUᵀ·x ≤ x_U.
///
/// A bound vector holds only the bounds that exist, and its matrix P places them. Dimensions and
/// sparsity structures never change. An evaluation that fails yields NaN.
class VozizNlp {
 public:
  virtual ~VozizNlp() = default;

  [[nodiscard]] virtual Index n_x() const = 0;
  [[nodiscard]] virtual Index n_c() const = 0;
  [[nodiscard]] virtual Index n_d() const = 0;

  [[nodiscard]] virtual double eval_f(const Vector& x) = 0;
  [[nodiscard]] virtual SharedVector eval_grad_f(const Vector& x) = 0;
  [[nodiscard]] virtual SharedVector eval_c(const Vector& x) = 0;
  [[nodiscard]] virtual SharedVector eval_d(const Vector& x) = 0;
  /// A `GenTMatrix`, n_c × n_x.
  [[nodiscard]] virtual SharedMatrix eval_jac_c(const Vector& x) = 0;
  /// A `GenTMatrix`, n_d × n_x.
  [[nodiscard]] virtual SharedMatrix eval_jac_d(const Vector& x) = 0;
  /// The Hessian of obj_factor·f + y_cᵀ·c + y_dᵀ·d, a `SymTMatrix`.
  [[nodiscard]] virtual SharedSymMatrix eval_h(const Vector& x, double obj_factor,
                                               const Vector& y_c, const Vector& y_d) = 0;

  // The bounds and their placement live as long as the problem.
  [[nodiscard]] virtual const Vector& x_l() const = 0;
  [[nodiscard]] virtual const Vector& x_u() const = 0;
  [[nodiscard]] virtual const Vector& d_l() const = 0;
  [[nodiscard]] virtual const Vector& d_u() const = 0;
  [[nodiscard]] virtual const Matrix& px_l() const = 0;
  [[nodiscard]] virtual const Matrix& px_u() const = 0;
  [[nodiscard]] virtual const Matrix& pd_l() const = 0;
  [[nodiscard]] virtual const Matrix& pd_u() const = 0;

  // The rest ties the problem to a user's. The defaults suit one that has no user behind it.

  /// Replaces the values of the four bound vectors.
  virtual void adjust_variable_bounds(const Vector& new_x_l, const Vector& new_x_u,
                                      const Vector& new_d_l, const Vector& new_d_u);

  // The user's starting values. After a false answer the vectors are as they were.
  virtual bool get_starting_point(Vector& x);
  virtual bool get_starting_constraint_multipliers(Vector& y_c, Vector& y_d);
  virtual bool get_starting_bound_multipliers(Vector& z_l, Vector& z_u, Vector& v_l, Vector& v_u);

  // Lifting gives a list in the user's order, with 0 where the reduced problem has no entry.

  /// All the user's variables, the fixed ones at their values.
  [[nodiscard]] virtual std::vector<double> lift_x_to_full(const Vector& x) const;
  /// The multipliers times their row factors.
  [[nodiscard]] virtual std::vector<double> lift_y_to_full(const Vector& y_c,
                                                           const Vector& y_d) const;
  /// The values over their row factors; an equality row holds its residual.
  [[nodiscard]] virtual std::vector<double> lift_g_to_full(const Vector& c, const Vector& d) const;
  [[nodiscard]] virtual std::vector<double> lift_z_l_to_full(const Vector& z_l) const;
  [[nodiscard]] virtual std::vector<double> lift_z_u_to_full(const Vector& z_u) const;

  [[nodiscard]] virtual Index n_full_x() const { return 0; }
  [[nodiscard]] virtual Index n_full_g() const { return 0; }

  // The multipliers of the user's unscaled problem: lifted, then divided by `obj_scaling`.
  [[nodiscard]] virtual std::vector<double> finalize_solution_lambda(const Vector& y_c,
                                                                     const Vector& y_d) const;
  [[nodiscard]] virtual std::vector<double> finalize_solution_z_l(const Vector& z_l) const;
  [[nodiscard]] virtual std::vector<double> finalize_solution_z_u(const Vector& z_u) const;

  [[nodiscard]] virtual bool is_free_variable(Index /*full_index*/) const { return true; }
  /// The position in c of a user's constraint, if it is an equality.
  [[nodiscard]] virtual std::optional<Index> c_position_of(Index full_row) const {
    return full_row;
  }
  /// The user's number of a free variable.
  [[nodiscard]] virtual Index full_index_of(Index reduced_index) const { return reduced_index; }

  [[nodiscard]] virtual double obj_scaling() const { return 1.0; }
  /// One factor for each row of c, or an empty list if the rows are not scaled.
  [[nodiscard]] virtual std::span<const double> c_scaling() const { return {}; }
  /// One factor for each row of d, or an empty list if the rows are not scaled.
  [[nodiscard]] virtual std::span<const double> d_scaling() const { return {}; }

  [[nodiscard]] virtual std::optional<NameLists> var_con_name_lists() { return std::nullopt; }
};

}  // namespace tarsel
