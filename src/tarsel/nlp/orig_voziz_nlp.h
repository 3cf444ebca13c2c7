#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/linalg/cache.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/nlp/derivative_structure.h"
#include "tarsel/nlp/nlp_scaling.h"
#include "tarsel/nlp/tnlp_adapter.h"
#include "tarsel/nlp/voziz_nlp.h"

namespace tarsel {

class TimingStatistics;

/// A user's problem as the algorithms see it: fixed variables removed, rows split into
/// c = s_c·(g − rhs) and d = s_d·g, the objective scaled. Each evaluation remembers its latest
/// result, and c and d share one evaluation of g and one of its Jacobian. All vectors are dense.
class OrigVozizNlp final : public VozizNlp {
 public:
  /// The problem with the user's bounds and no scaling but `obj_scaling_factor`, or why not.
  [[nodiscard]] static base::Expected<std::unique_ptr<OrigVozizNlp>, std::string> create(
      TNLPAdapter adapter, double obj_scaling_factor = 1.0);

  [[nodiscard]] const TNLPAdapter& adapter() const { return adapter_; }

  /// Times all later evaluations in `timing`, which must outlast them; null stops that.
  void set_timing(TimingStatistics* timing) { timing_ = timing; }

  /// Moves every bound b outwards by min(factor·max(|b|, 1), cap). Comes before scaling.
  void relax_bounds(double factor, double cap);

  /// Settles the factors and scales the bounds of d. Called at most once.
  void determine_scaling(const NlpScalingSettings& settings);

  /// False if the problem refused the structure of its Hessian; `eval_h` is then an error.
  [[nodiscard]] bool has_hessian_structure() const { return structure_.hessian.space != nullptr; }

  [[nodiscard]] Index n_x() const override { return partition().n_x(); }
  [[nodiscard]] Index n_c() const override { return partition().n_c(); }
  [[nodiscard]] Index n_d() const override { return partition().n_d(); }

  [[nodiscard]] double eval_f(const Vector& x) override;
  [[nodiscard]] SharedVector eval_grad_f(const Vector& x) override;
  [[nodiscard]] SharedVector eval_c(const Vector& x) override;
  [[nodiscard]] SharedVector eval_d(const Vector& x) override;
  [[nodiscard]] SharedMatrix eval_jac_c(const Vector& x) override;
  [[nodiscard]] SharedMatrix eval_jac_d(const Vector& x) override;
  [[nodiscard]] SharedSymMatrix eval_h(const Vector& x, double obj_factor, const Vector& y_c,
                                       const Vector& y_d) override;

  [[nodiscard]] const DenseVector& x_l() const override { return x_l_; }
  [[nodiscard]] const DenseVector& x_u() const override { return x_u_; }
  [[nodiscard]] const DenseVector& d_l() const override { return d_l_; }
  [[nodiscard]] const DenseVector& d_u() const override { return d_u_; }
  [[nodiscard]] const ExpansionMatrix& px_l() const override { return px_l_; }
  [[nodiscard]] const ExpansionMatrix& px_u() const override { return px_u_; }
  [[nodiscard]] const ExpansionMatrix& pd_l() const override { return pd_l_; }
  [[nodiscard]] const ExpansionMatrix& pd_u() const override { return pd_u_; }

  void adjust_variable_bounds(const Vector& new_x_l, const Vector& new_x_u, const Vector& new_d_l,
                              const Vector& new_d_u) override;

  bool get_starting_point(Vector& x) override;
  /// The inverse of `finalize_solution_lambda`.
  bool get_starting_constraint_multipliers(Vector& y_c, Vector& y_d) override;
  /// The inverse of `finalize_solution_z_l` and `_z_u`; v_l = max(−y_d, 0) and v_u = max(y_d, 0).
  bool get_starting_bound_multipliers(Vector& z_l, Vector& z_u, Vector& v_l, Vector& v_u) override;

  [[nodiscard]] std::vector<double> lift_x_to_full(const Vector& x) const override;
  [[nodiscard]] std::vector<double> lift_y_to_full(const Vector& y_c,
                                                   const Vector& y_d) const override;
  [[nodiscard]] std::vector<double> lift_g_to_full(const Vector& c, const Vector& d) const override;
  [[nodiscard]] std::vector<double> lift_z_l_to_full(const Vector& z_l) const override;
  [[nodiscard]] std::vector<double> lift_z_u_to_full(const Vector& z_u) const override;

  [[nodiscard]] Index n_full_x() const override { return partition().n_full_x(); }
  [[nodiscard]] Index n_full_g() const override { return partition().n_full_g(); }

  [[nodiscard]] std::vector<double> finalize_solution_lambda(const Vector& y_c,
                                                             const Vector& y_d) const override;
  [[nodiscard]] std::vector<double> finalize_solution_z_l(const Vector& z_l) const override;
  [[nodiscard]] std::vector<double> finalize_solution_z_u(const Vector& z_u) const override;

  [[nodiscard]] bool is_free_variable(Index full_index) const override;
  [[nodiscard]] std::optional<Index> c_position_of(Index full_row) const override;
  [[nodiscard]] Index full_index_of(Index reduced_index) const override;

  [[nodiscard]] double obj_scaling() const override { return scaling_.objective; }
  /// The ratio of scaled to unscaled multipliers. An objective factor of 0 cannot be undone.
  [[nodiscard]] double multiplier_scale() const {
    return scaling_.objective == 0.0 ? 1.0 : scaling_.objective;
  }
  [[nodiscard]] std::span<const double> c_scaling() const override { return scaling_.c; }
  [[nodiscard]] std::span<const double> d_scaling() const override { return scaling_.d; }

  [[nodiscard]] std::optional<NameLists> var_con_name_lists() override;

 private:
  /// The latest scaled results.
  struct EvaluationCaches {
    Cache<double> f;
    Cache<SharedVector> grad_f;
    Cache<SharedVector> c;
    Cache<SharedVector> d;
    Cache<SharedMatrix> jac_c;
    Cache<SharedMatrix> jac_d;
    Cache<SharedSymMatrix, 4> h;
  };

  /// An array in the user's numbering and units, and the version of x that it belongs to.
  struct FullValues {
    Tag x_tag;
    std::vector<double> values;

    /// The values at x, which compute(values) supplies unless they are already here.
    template <class Compute>
    std::span<const double> at(const Vector& x, Compute compute);
  };

  OrigVozizNlp(TNLPAdapter adapter, const ProblemBounds& bounds, DerivativeStructure structure,
               double obj_scaling_factor);

  [[nodiscard]] const ProblemPartition& partition() const { return adapter_.partition(); }
  [[nodiscard]] TNLP& tnlp() const { return adapter_.tnlp(); }

  void clear_evaluation_caches() { caches_ = {}; }
  [[nodiscard]] std::span<const double> full_x(const Vector& x);
  [[nodiscard]] std::span<const double> eval_g_full(const Vector& x);
  [[nodiscard]] std::span<const double> eval_jac_full(const Vector& x);

  void lift_x(const Vector& x, std::vector<double>& full) const;
  void lift_y(const Vector& y_c, const Vector& y_d, std::vector<double>& full) const;
  /// `multipliers` of the scaled problem in the units of the user's objective.
  [[nodiscard]] std::vector<double> unscaled(std::vector<double> multipliers) const;

  TNLPAdapter adapter_;
  DerivativeStructure structure_;
  DenseVector x_l_;
  DenseVector x_u_;
  DenseVector d_l_;
  DenseVector d_u_;
  ExpansionMatrix px_l_;
  ExpansionMatrix px_u_;
  ExpansionMatrix pd_l_;
  ExpansionMatrix pd_u_;
  std::vector<double> c_rhs_;
  double obj_scaling_factor_;
  NlpScaling scaling_;

  EvaluationCaches caches_;
  FullValues x_full_;
  FullValues g_full_;
  FullValues jac_full_;
  std::vector<double> lambda_full_;
  std::vector<double> scratch_;  ///< A gradient or Hessian before its fixed variables are dropped.
  TimingStatistics* timing_ = nullptr;
};

}  // namespace tarsel
