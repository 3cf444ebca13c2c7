/*
 * Evaluates the restoration problem by asking the original problem at the first block of x and
 * adding the shares of the elastic slacks and of the proximity term. μ is read from the state of
 * the run at each use, so cached results that depend on it carry it, or a weight made from it, in
 * their key. The sparsity patterns are laid out once and reused, which requires the original
 * patterns to stay the same. Values must be written in the order of the pattern: the original
 * triplets, then the added diagonals.
 */
#include "tarsel/restoration/resto_voziz_nlp.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/extrema.h"
#include "tarsel/linalg/identity_matrix.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {
namespace {

// The divisor is at least 1, so entries near zero are not scaled up: (−4, 0.5) gives (0.25, 1).
DenseVector proximity_scaling(const Vector& x_ref) {
  DenseVector scaling(x_ref.dim());
  std::ranges::transform(as_dense(x_ref).values(), scaling.values_for_overwrite().begin(),
                         [](double x) { return 1.0 / base::max_ignoring_nan(std::abs(x), 1.0); });
  return scaling;
}

// Each constraint has two slacks, n and p. With `first` = 5, two equalities and one inequality the
// sizes are 5, 2, 2, 1, 1.
std::vector<Index> block_sizes(Index first, const VozizNlp& orig) {
  return {first, orig.n_c(), orig.n_c(), orig.n_d(), orig.n_d()};
}

/// A handle that does not own `matrix`.
SharedMatrix borrowed(const Matrix& matrix) { return {SharedMatrix(), &matrix}; }

/// Every elastic slack has a lower bound.
CompoundMatrix lower_expansion(const VozizNlp& orig) {
  // Rows count variables and columns count bounds. Only the first block can differ between the
  // two, as some original variables may have no lower bound.
  const std::vector<Index> rows = block_sizes(orig.n_x(), orig);
  CompoundMatrix p({.block_rows = rows, .block_cols = block_sizes(orig.x_l().dim(), orig)});
  p.set_comp(kOrigBlock, kOrigBlock, borrowed(orig.px_l()));
  for (const RestoBlock block : kElasticBlocks) {
    p.set_comp(block, block, std::make_shared<IdentityMatrix>(rows[block]));
  }
  return p;
}

/// No elastic slack has an upper bound.
CompoundMatrix upper_expansion(const VozizNlp& orig) {
  // A single block column, so the vector of upper bounds stays the original, uncompounded one.
  CompoundMatrix p({.block_rows = block_sizes(orig.n_x(), orig), .block_cols = {orig.x_u().dim()}});
  p.set_comp(kOrigBlock, 0, borrowed(orig.px_u()));
  return p;
}

// Adds n − p in a new vector and leaves the original values as they are. A residual of 3 with n =
// 0.5 and p = 3.5 becomes 0.
SharedVector plus_elastics(const Vector& orig_values, const Vector& x, ElasticPair pair) {
  OwnedVector values = orig_values.make_new();
  values->add_two_vectors(1.0, block_of(x, pair.n), -1.0, block_of(x, pair.p), 0.0);
  values->axpy(1.0, orig_values);
  return values;
}

/// The positions of an original matrix, to which diagonals are added.
struct Pattern {
  explicit Pattern(const TripletSpace& orig)
      : irows(orig.irows().begin(), orig.irows().end()),
        jcols(orig.jcols().begin(), orig.jcols().end()) {}

  // Triplet indices count from 1: a size of 2 at offset 5 adds (1, 6) and (2, 7).
  void append_diagonal(Index size, Index col_offset) {
    for (Index k = 1; k <= size; ++k) {
      irows.push_back(k);
      jcols.push_back(col_offset + k);
    }
  }

  std::vector<Index> irows;
  std::vector<Index> jcols;
};

}  // namespace

// The scaling is computed from the member `x_ref_`, as the parameter has been moved from by then,
// so `x_ref_` must stay declared before `dr_x_`. The slacks of d come after both groups for c:
// with 5 variables and 2 equalities their columns start after the first 9.
RestoVozizNlp::RestoVozizNlp(VozizNlp& orig_nlp, SharedVector x_ref, const VozizData& data,
                             const RestoSettings& settings)
    : orig_(orig_nlp),
      data_(data),
      rho_(settings.rho),
      eta_(settings.eta),
      x_ref_(std::move(x_ref)),
      dr_x_(proximity_scaling(*x_ref_)),
      x_l_(with_elastic_blocks(orig_.x_l(), orig_.n_c(), orig_.n_d(), 0.0)),
      px_l_(lower_expansion(orig_)),
      px_u_(upper_expansion(orig_)),
      jac_c_{.first_elastic_col = orig_.n_x(), .space = {}, .cache = {}},
      jac_d_{.first_elastic_col = orig_.n_x() + 2 * orig_.n_c(), .space = {}, .cache = {}} {}

// Shrinks with μ during the run: with η = 1, a μ of 0.04 gives 0.2 and a μ of 0.01 gives 0.1.
double RestoVozizNlp::proximity_weight() const { return eta_ * std::sqrt(data_.mu); }

/// D_R·(x − x_ref).
OwnedVector RestoVozizNlp::scaled_distance(const Vector& x) const {
  OwnedVector distance = x_ref_->make_new();
  distance->add_two_vectors(1.0, block_of(x, kOrigBlock), -1.0, *x_ref_, 0.0);
  distance->element_wise_multiply(dr_x_);
  return distance;
}

// Not cached, so a change of μ shows at once. The plain sum measures the violation because the
// slacks are kept nonnegative.
double RestoVozizNlp::eval_f(const Vector& x) {
  double violation = 0.0;
  for (const RestoBlock block : kElasticBlocks) violation += block_of(x, block).sum();
  const OwnedVector distance = scaled_distance(x);
  return rho_ * violation + 0.5 * proximity_weight() * distance->dot(*distance);
}

SharedVector RestoVozizNlp::eval_grad_f(const Vector& x) {
  // μ belongs to the key, since the same x has another gradient once μ has changed. D_R is applied
  // a second time because the derivative of ½‖D_R·(x − x_ref)‖² is D_R²·(x − x_ref).
  return grad_f_.get_or_compute(cache_key(x, data_.mu), [&] {
    const OwnedVector pull = scaled_distance(x);
    pull->element_wise_multiply(dr_x_);
    pull->scal(proximity_weight());
    return with_elastic_blocks(*pull, n_c(), n_d(), rho_);
  });
}

SharedVector RestoVozizNlp::eval_c(const Vector& x) {
  return plus_elastics(*orig_.eval_c(block_of(x, kOrigBlock)), x, kElasticsOfC);
}

SharedVector RestoVozizNlp::eval_d(const Vector& x) {
  return plus_elastics(*orig_.eval_d(block_of(x, kOrigBlock)), x, kElasticsOfD);
}

SharedMatrix RestoVozizNlp::eval_jac_c(const Vector& x) {
  // x alone is enough as a key: the elastic columns are constant and μ plays no part.
  return jac_c_.cache.get_or_compute(cache_key(x), [&] {
    return with_elastic_columns(*orig_.eval_jac_c(block_of(x, kOrigBlock)), jac_c_);
  });
}

SharedMatrix RestoVozizNlp::eval_jac_d(const Vector& x) {
  return jac_d_.cache.get_or_compute(cache_key(x), [&] {
    return with_elastic_columns(*orig_.eval_jac_d(block_of(x, kOrigBlock)), jac_d_);
  });
}

SharedSymMatrix RestoVozizNlp::eval_h(const Vector& x, double obj_factor, const Vector& y_c,
                                      const Vector& y_d) {
  const double weight = obj_factor * proximity_weight();
  // The weight covers both `obj_factor` and μ. The original Hessian is asked with an objective
  // factor of 0, because the original objective is not part of this problem; only its constraints
  // contribute curvature.
  return hessian_.get_or_compute(cache_key(x, y_c, y_d, weight), [&] {
    return with_proximity_diagonal(*orig_.eval_h(block_of(x, kOrigBlock), 0.0, y_c, y_d), weight);
  });
}

SharedMatrix RestoVozizNlp::with_elastic_columns(const Matrix& orig_jacobian,
                                                 Jacobian& jacobian) const {
  const auto* orig = orig_jacobian.as<GenTMatrix>();
  base::check(orig != nullptr, "RestoVozizNlp: orig Jacobian must be a GenTMatrix");
  const Index m = orig->n_rows();
  // The second diagonal lies m columns further right, where the p slacks follow the n slacks.
  if (!jacobian.space) {
    Pattern pattern(*orig->space());
    pattern.append_diagonal(m, jacobian.first_elastic_col);
    pattern.append_diagonal(m, jacobian.first_elastic_col + m);
    jacobian.space = std::make_shared<GenTMatrixSpace>(m, n_x(), std::move(pattern.irows),
                                                       std::move(pattern.jcols));
  }
  auto result = std::make_shared<GenTMatrix>(jacobian.space);
  // Same order as in the pattern: the original values, then m times 1 for n and m times −1 for p.
  auto out = std::ranges::copy(orig->values(), result->values_mut().begin()).out;
  out = std::fill_n(out, m, 1.0);
  std::fill_n(out, m, -1.0);
  return result;
}

SharedSymMatrix RestoVozizNlp::with_proximity_diagonal(const SymMatrix& orig_hessian,
                                                       double weight) {
  const auto* orig = orig_hessian.as<SymTMatrix>();
  base::check(orig != nullptr, "RestoVozizNlp: orig Hessian must be a SymTMatrix");
  // The diagonal is added even where the original pattern has one already; triplets at the same
  // position add up. The dimension is that of the whole x, but no entry falls in the elastic rows.
  if (!hessian_space_) {
    Pattern pattern(*orig->space());
    pattern.append_diagonal(orig->dim(), 0);
    hessian_space_ = std::make_shared<SymTMatrixSpace>(n_x(), std::move(pattern.irows),
                                                       std::move(pattern.jcols));
  }
  auto result = std::make_shared<SymTMatrix>(hessian_space_);
  const auto out = std::ranges::copy(orig->values(), result->values_mut().begin()).out;
  // Second derivative of the proximity term: a weight of 0.2 and a scaling of 0.25 give 0.0125.
  std::ranges::transform(dr_x_.values(), out, [weight](double dr) { return weight * (dr * dr); });
  return result;
}

}  // namespace tarsel
