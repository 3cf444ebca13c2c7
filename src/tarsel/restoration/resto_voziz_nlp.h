#pragma once

#include <memory>

#include "tarsel/linalg/cache.h"
#include "tarsel/linalg/compound_matrix.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/restoration/resto_settings.h"

namespace tarsel {

struct VozizData;

/// The problem of least constraint violation near a point x_ref, in (x, n_c, p_c, n_d, p_d):
///
///     minimise    ρ·Σ (n_c + p_c + n_d + p_d) + ½·η·√μ·‖D_R·(x − x_ref)‖²
///     subject to  c(x) + n_c − p_c = 0,   d_L ≤ d(x) + n_d − p_d ≤ d_U,   n, p ≥ 0
///
/// and the original bounds on x, where D_R = diag(1 / max(|x_ref|, 1)). The triplets of each
/// derivative begin with those of the original one, and the Hessian has entries in x only.
class RestoVozizNlp final : public VozizNlp {
 public:
  /// μ is read from `data`, the state of the run on this problem. It and `orig_nlp` must outlive
  /// the object, and the original bounds must not move meanwhile.
  RestoVozizNlp(VozizNlp& orig_nlp, SharedVector x_ref, const VozizData& data,
                const RestoSettings& settings);

  [[nodiscard]] Index n_x() const override { return px_l_.n_rows(); }
  [[nodiscard]] Index n_c() const override { return orig_.n_c(); }
  [[nodiscard]] Index n_d() const override { return orig_.n_d(); }

  [[nodiscard]] double eval_f(const Vector& x) override;
  [[nodiscard]] SharedVector eval_grad_f(const Vector& x) override;
  [[nodiscard]] SharedVector eval_c(const Vector& x) override;
  [[nodiscard]] SharedVector eval_d(const Vector& x) override;
  [[nodiscard]] SharedMatrix eval_jac_c(const Vector& x) override;
  [[nodiscard]] SharedMatrix eval_jac_d(const Vector& x) override;
  [[nodiscard]] SharedSymMatrix eval_h(const Vector& x, double obj_factor, const Vector& y_c,
                                       const Vector& y_d) override;

  [[nodiscard]] const Vector& x_l() const override { return *x_l_; }
  [[nodiscard]] const Vector& x_u() const override { return orig_.x_u(); }
  [[nodiscard]] const Vector& d_l() const override { return orig_.d_l(); }
  [[nodiscard]] const Vector& d_u() const override { return orig_.d_u(); }
  [[nodiscard]] const Matrix& px_l() const override { return px_l_; }
  [[nodiscard]] const Matrix& px_u() const override { return px_u_; }
  [[nodiscard]] const Matrix& pd_l() const override { return orig_.pd_l(); }
  [[nodiscard]] const Matrix& pd_u() const override { return orig_.pd_u(); }

 private:
  /// [J, I, −I] for one group of constraints.
  struct Jacobian {
    Index first_elastic_col;                       ///< The number of columns before those of n.
    std::shared_ptr<const GenTMatrixSpace> space;  ///< Made by the first evaluation.
    Cache<SharedMatrix> cache;
  };

  [[nodiscard]] double proximity_weight() const;
  [[nodiscard]] OwnedVector scaled_distance(const Vector& x) const;
  [[nodiscard]] SharedMatrix with_elastic_columns(const Matrix& orig_jacobian,
                                                  Jacobian& jacobian) const;
  [[nodiscard]] SharedSymMatrix with_proximity_diagonal(const SymMatrix& orig_hessian,
                                                        double weight);

  VozizNlp& orig_;
  const VozizData& data_;
  double rho_;
  double eta_;
  SharedVector x_ref_;
  DenseVector dr_x_;  ///< The diagonal of D_R.
  OwnedVector x_l_;
  CompoundMatrix px_l_;
  CompoundMatrix px_u_;

  Jacobian jac_c_;
  Jacobian jac_d_;
  std::shared_ptr<const SymTMatrixSpace> hessian_space_;  ///< Made by the first evaluation.
  Cache<SharedVector, 2> grad_f_;
  Cache<SharedSymMatrix, 4> hessian_;
};

}  // namespace tarsel
