/*
 * Approximates the Hessian of the Lagrangian from changes in first derivatives between successive
 * calls. Each call samples the derivatives at the current iterate, forms a pair with the previous
 * sample, keeps it if its curvature is usable, and then rebuilds the matrix from a multiple of the
 * identity by replaying the kept pairs. The samples and pairs persist between calls, whereas the
 * approximation being assembled lives for one call. Calls must therefore follow the order of the
 * iterates.
 */
#include "tarsel/algorithm/hessian/lim_mem_quasi_newton_updater.h"

#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "tarsel/linalg/low_rank_update_sym_matrix.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

/// B = σ·I + V·Vᵀ − U·Uᵀ while its columns are being collected.
class Approximation {
 public:
  explicit Approximation(double sigma) : sigma_(sigma) {}

  /// B ← B + r·rᵀ/(sᵀr) − B·s·sᵀ·B/(sᵀ·B·s), where r = θ·y + (1 − θ)·B·s is as close to y as
  /// sᵀr ≥ `threshold`·sᵀ·B·s allows.
  void add_damped_bfgs(const Vector& s, const Vector& y, double threshold) {
    // B·s has to be taken before any column is added, since both rank-one terms refer to the old
    // B.
    OwnedVector b_s = times(s);
    const double s_b_s = b_s->dot(s);
    const double s_y = s.dot(y);
    // Written as a negation so that NaN also leaves B unchanged.
    if (!(s_b_s > 0.0)) return;
    const bool damped = s_y < threshold * s_b_s;
    // With threshold 0.2, sᵀBs = 10 and sᵀy = 1, damping applies because 1 < 2. Then θ = 8/9 and
    // sᵀr = 8/9 + 10/9 = 2, exactly the threshold times sᵀBs.
    const double theta = damped ? (1.0 - threshold) * s_b_s / (s_b_s - s_y) : 1.0;
    const double s_r = theta * s_y + (1.0 - theta) * s_b_s;
    if (!(s_r > 0.0)) return;

    OwnedVector r = s.make_new();
    // Reads `b_s`, so it must precede the move of `b_s` into the second update.
    r->add_two_vectors(theta, y, 1.0 - theta, *b_s, 0.0);
    add_rank_one(std::move(r), s_r);
    add_rank_one(std::move(b_s), -s_b_s);
  }

  /// B ← B + r·rᵀ/(sᵀr) with r = y − B·s, unless r is nearly orthogonal to s.
  void add_sr1(const Vector& s, const Vector& y, double min_cosine) {
    OwnedVector r = times(s);
    r->add_one_vector(1.0, y, -1.0);
    const double s_r = r->dot(s);
    // The strict comparison also rejects r = 0, where B already maps s to y and the divisor would
    // be zero.
    if (std::abs(s_r) > r->nrm2() * (s.nrm2() * min_cosine)) add_rank_one(std::move(r), s_r);
  }

  /// The matrix, for vectors of the shape of `x`.
  [[nodiscard]] SharedSymMatrix finish(const Vector& x) && {
    // Callable only on an rvalue, because the collected columns are moved out.
    OwnedVector diagonal = x.make_new();
    diagonal->set(sigma_);
    return std::make_shared<LowRankUpdateSymMatrix>(
        LowRankUpdateSymMatrixSpace{.dim = x.dim()}, std::move(diagonal),
        matrix_of(x.dim(), std::move(v_)), matrix_of(x.dim(), std::move(u_)));
  }

 private:
  static LowRankUpdateSymMatrix::Columns matrix_of(Index n, std::vector<SharedVector> columns) {
    // No columns gives a null pointer, not a matrix of width zero.
    if (columns.empty()) return nullptr;
    return std::make_shared<MultiVectorMatrix>(n, std::move(columns));
  }

  [[nodiscard]] OwnedVector times(const Vector& s) const {
    OwnedVector product = s.make_new();
    // The factor 0.0 discards the content of the new vector. Each stored column then costs one dot
    // product and one axpy, so B is never formed explicitly.
    product->add_one_vector(sigma_, s, 0.0);
    for (const SharedVector& v : v_) product->axpy(v->dot(s), *v);
    for (const SharedVector& u : u_) product->axpy(-u->dot(s), *u);
    return product;
  }

  /// B ← B + r·rᵀ/`divisor`.
  void add_rank_one(OwnedVector r, double divisor) {
    // The divisor's size goes into the column and its sign picks the list. For divisor −4, r/2
    // goes to U, and −(r/2)(r/2)ᵀ equals r·rᵀ/(−4).
    r->scal(1.0 / std::sqrt(std::abs(divisor)));
    (divisor > 0.0 ? v_ : u_).push_back(std::move(r));
  }

  double sigma_;
  std::vector<SharedVector> v_;
  std::vector<SharedVector> u_;
};

}  // namespace

void LimMemQuasiNewtonUpdater::update_hessian(VozizData& data,
                                              const VozizCalculatedQuantities& cq) {
  if (!data.curr) return;
  const IteratesVector& curr = *data.curr;
  VozizNlp& nlp = cq.nlp();
  Sample sample{.x = curr.x,
                .grad_f = nlp.eval_grad_f(*curr.x),
                .jac_c = nlp.eval_jac_c(*curr.x),
                .jac_d = nlp.eval_jac_d(*curr.x)};
  // The first call has no earlier sample and thus no pair, which makes W the identity. The old
  // sample must be used before it is replaced below.
  if (last_) push_pair(pair_between(*last_, sample, curr));
  last_ = std::move(sample);

  data.w.reset();  // So that two sets of columns never take up memory at once.
  Approximation approximation(initial_scale());
  // Oldest first: every update acts on the B left by the earlier ones, so the newest pair has the
  // last word.
  for (const CurvaturePair& pair : pairs_) {
    if (settings_.update_type == LimMemUpdateType::Bfgs) {
      approximation.add_damped_bfgs(*pair.s, *pair.y, settings_.damping_threshold);
    } else {
      approximation.add_sr1(*pair.s, *pair.y, settings_.min_cosine);
    }
  }
  data.w = std::move(approximation).finish(*curr.x);
}

LimMemQuasiNewtonUpdater::CurvaturePair LimMemQuasiNewtonUpdater::pair_between(
    const Sample& from, const Sample& to, const IteratesVector& multipliers) {
  OwnedVector s = to.x->make_new();
  s->add_two_vectors(1.0, *to.x, -1.0, *from.x, 0.0);
  OwnedVector y = to.x->make_new();
  y->add_two_vectors(1.0, *to.grad_f, -1.0, *from.grad_f, 0.0);
  // Adds (J_to − J_from)ᵀ·y for each constraint block, so linear constraints contribute nothing.
  // Bound multiplier terms are left out because, with fixed multipliers, they would cancel too.
  to.jac_c->trans_mult_vector(1.0, *multipliers.y_c, 1.0, *y);
  from.jac_c->trans_mult_vector(-1.0, *multipliers.y_c, 1.0, *y);
  to.jac_d->trans_mult_vector(1.0, *multipliers.y_d, 1.0, *y);
  from.jac_d->trans_mult_vector(-1.0, *multipliers.y_d, 1.0, *y);
  return {.s = std::move(s), .y = std::move(y)};
}

void LimMemQuasiNewtonUpdater::push_pair(CurvaturePair pair) {
  const double s_y = pair.s->dot(*pair.y);
  // BFGS needs sᵀy > 0 to stay positive definite, while SR1 can use curvature of either sign. A
  // zero step fails the strict test below, as does NaN.
  const double curvature = settings_.update_type == LimMemUpdateType::Bfgs ? s_y : std::abs(s_y);
  if (!(curvature > pair.s->nrm2() * settings_.min_cosine * pair.y->nrm2())) return;
  pairs_.push_back(std::move(pair));
  // Appending first and trimming afterwards lets a limit of 0 keep no pairs; with the default of
  // 6, the seventh pair pushes out the first.
  if (std::ssize(pairs_) > settings_.max_history) pairs_.erase(pairs_.begin());
}

double LimMemQuasiNewtonUpdater::initial_scale() const {
  if (pairs_.empty()) return 1.0;
  const CurvaturePair& newest = pairs_.back();
  const double s_y = newest.s->dot(*newest.y);
  // σ = yᵀy/sᵀy: for ‖y‖ = 4 and sᵀy = 2 it is 8. Nonpositive curvature, possible with SR1, falls
  // back to 1.
  const double sigma = s_y > 0.0 ? newest.y->nrm2() * newest.y->nrm2() / s_y : 1.0;
  return base::min_ignoring_nan(base::max_ignoring_nan(sigma, settings_.init_val_min),
                                settings_.init_val_max);
}

}  // namespace tarsel
