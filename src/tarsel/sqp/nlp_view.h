#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tarsel/linalg/triplet.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/qp/range.h"

namespace tarsel::sqp {

/// A point with its function values.
struct Point {
  std::vector<double> x;
  double f;
  std::vector<double> c;
  double theta;  ///< The ℓ1 norm of the violation of the rows and bounds.

  [[nodiscard]] bool is_finite() const;
};

/// The first derivatives at a point.
struct Derivatives {
  std::vector<double> gradient;
  std::shared_ptr<const GenTMatrix> jacobian;

  [[nodiscard]] bool is_finite() const;

  /// ∇f + Jᵀλ.
  [[nodiscard]] std::vector<double> lagrangian_gradient(std::span<const double> lambda) const;
};

/// An NLP in the plain arrays that SQP works with. Its m rows are the equalities c, whose bounds
/// are 0, followed by the inequalities d. An absent bound is infinite.
class SqpNlpView {
 public:
  explicit SqpNlpView(VozizNlp& nlp);

  [[nodiscard]] Index n() const { return nlp_.n_x(); }
  [[nodiscard]] Index m() const { return nlp_.n_c() + nlp_.n_d(); }
  [[nodiscard]] std::span<const qp::Range> variable_bounds() const { return variable_bounds_; }
  [[nodiscard]] std::span<const qp::Range> constraint_bounds() const { return constraint_bounds_; }

  /// The problem's starting point; the origin if it has none.
  [[nodiscard]] std::vector<double> x_init();

  [[nodiscard]] Point evaluate(std::vector<double> x);
  [[nodiscard]] Derivatives differentiate(std::span<const double> x);
  /// The Hessian of f + λᵀ(c; d).
  [[nodiscard]] std::shared_ptr<const SymTMatrix> eval_hessian(std::span<const double> x,
                                                               std::span<const double> lambda);

 private:
  [[nodiscard]] std::shared_ptr<const GenTMatrix> stack(const GenTMatrix& top,
                                                        const GenTMatrix& bottom);

  VozizNlp& nlp_;
  std::vector<qp::Range> variable_bounds_;
  std::vector<qp::Range> constraint_bounds_;
  std::shared_ptr<const GenTMatrixSpace> jacobian_space_;  ///< Made at the first evaluation.
};

}  // namespace tarsel::sqp
