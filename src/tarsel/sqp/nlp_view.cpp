/*
 * Translates between the vectors and matrices of a `VozizNlp` and the flat arrays of the SQP code.
 * The constructor gathers the bounds once. After that, each evaluation wraps x in a `DenseVector`,
 * calls the NLP, and joins the results for the equalities c and the inequalities d, always with c
 * first. Bounds, row values, the Jacobian and the multipliers share that row order, so a change to
 * one must be made to all.
 */
#include "tarsel/sqp/nlp_view.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/expansion_matrix.h"

namespace tarsel::sqp {
namespace {

constexpr qp::Range kFree{-base::kInfinity, base::kInfinity};

// The reference points into `matrix` and must not outlive it. A matrix of another kind fails the
// check.
template <class Kind>
const Kind& require(const Matrix& matrix, const char* complaint) {
  const Kind* found = matrix.as<Kind>();
  base::check(found != nullptr, complaint);
  return *found;
}

/// Writes `bounds` into one side of the ranges that `placement` selects.
void expand_bounds(const Matrix& placement, const Vector& bounds, double qp::Range::*side,
                   std::span<qp::Range> ranges) {
  const auto positions =
      require<ExpansionMatrix>(placement, "px_l / px_u / pd_l / pd_u must be ExpansionMatrix")
          .expanded_pos();
  const auto values = as_dense(bounds, "VozizNlp bound accessors must return DenseVector").values();
  // Entry k of the compressed bounds belongs at positions[k]: positions {0, 3} with values {1, 2}
  // set ranges 0 and 3. The others keep the value they had, which is how an absent bound stays
  // infinite.
  for (std::size_t k = 0; k < positions.size(); ++k) ranges[positions[k]].*side = values[k];
}

void append(std::vector<double>& list, const Vector& vector) {
  const std::span<const double> values = as_dense(vector).values();
  list.insert(list.end(), values.begin(), values.end());
}

// Reads one value for each range, so `values` must be at least as long as `ranges`.
double l1_violation(std::span<const qp::Range> ranges, std::span<const double> values) {
  double sum = 0.0;
  for (std::size_t i = 0; i < ranges.size(); ++i) sum += ranges[i].violation(values[i]);
  return sum;
}

}  // namespace

// θ is NaN if an entry of x or c is not finite.
bool Point::is_finite() const { return std::isfinite(f) && std::isfinite(theta); }

bool Derivatives::is_finite() const {
  return base::all_finite(gradient) && base::all_finite(jacobian->values());
}

std::vector<double> Derivatives::lagrangian_gradient(std::span<const double> lambda) const {
  const auto rows = jacobian->irows();
  const auto cols = jacobian->jcols();
  const auto values = jacobian->values();
  std::vector<double> sum = gradient;
  for (std::size_t e = 0; e < values.size(); ++e) {
    // Triplet indices count from 1. Entries that share a position add up, as they should in this
    // format.
    sum[cols[e] - 1] += values[e] * lambda[rows[e] - 1];
  }
  return sum;
}

// The rows start as the n_c equalities with the range [0, 0]. Growing the list to m appends the
// inequalities as free rows, whose bounds are then filled in. With two equalities and one
// inequality, rows 0 and 1 stay at zero and row 2 takes its bounds from d.
SqpNlpView::SqpNlpView(VozizNlp& nlp)
    : nlp_(nlp), variable_bounds_(nlp.n_x(), kFree), constraint_bounds_(nlp.n_c(), {0.0, 0.0}) {
  expand_bounds(nlp.px_l(), nlp.x_l(), &qp::Range::lower, variable_bounds_);
  expand_bounds(nlp.px_u(), nlp.x_u(), &qp::Range::upper, variable_bounds_);
  constraint_bounds_.resize(m(), kFree);
  // Taken after the resize, which may move the storage. Positions in pd_l and pd_u count from the
  // first inequality, not from the first row.
  const std::span<qp::Range> d_bounds = std::span(constraint_bounds_).subspan(nlp.n_c());
  expand_bounds(nlp.pd_l(), nlp.d_l(), &qp::Range::lower, d_bounds);
  expand_bounds(nlp.pd_u(), nlp.d_u(), &qp::Range::upper, d_bounds);
}

std::vector<double> SqpNlpView::x_init() {
  // The zeros are what remains if the problem supplies no starting point.
  DenseVector x(n(), 0.0);
  nlp_.get_starting_point(x);
  return x.to_vec();
}

Point SqpNlpView::evaluate(std::vector<double> x) {
  const DenseVector at(x);
  const double f = nlp_.eval_f(at);
  std::vector<double> c;
  c.reserve(m());
  append(c, *nlp_.eval_c(at));
  append(c, *nlp_.eval_d(at));
  // Must come before the return, which moves x and c away.
  const double theta = l1_violation(constraint_bounds_, c) + l1_violation(variable_bounds_, x);
  return {std::move(x), f, std::move(c), theta};
}

Derivatives SqpNlpView::differentiate(std::span<const double> x) {
  constexpr const char* kWrongKind = "VozizNlp::eval_jac_* must return GenTMatrix";
  const DenseVector at(x);
  std::vector<double> gradient;
  append(gradient, *nlp_.eval_grad_f(at));
  // Without rows the NLP is not asked for its Jacobians, and an empty matrix with n columns stands
  // in for them.
  if (m() == 0) {
    const GenTMatrix none(std::make_shared<GenTMatrixSpace>(GenTMatrixSpace(0, n(), {}, {})));
    return {std::move(gradient), stack(none, none)};
  }
  const SharedMatrix jac_c = nlp_.eval_jac_c(at);
  const SharedMatrix jac_d = nlp_.eval_jac_d(at);
  return {std::move(gradient),
          stack(require<GenTMatrix>(*jac_c, kWrongKind), require<GenTMatrix>(*jac_d, kWrongKind))};
}

std::shared_ptr<const GenTMatrix> SqpNlpView::stack(const GenTMatrix& top,
                                                    const GenTMatrix& bottom) {
  // The pattern is built once and shared by all later Jacobians, of which only the values are
  // copied. The NLP must therefore return its entries in the same number and order each time.
  if (!jacobian_space_) {
    std::vector<Index> rows(top.irows().begin(), top.irows().end());
    std::vector<Index> cols(top.jcols().begin(), top.jcols().end());
    // Moves the rows of d below those of c: with two equalities, row 1 of d becomes row 3.
    for (const Index row : bottom.irows()) rows.push_back(top.n_rows() + row);
    cols.insert(cols.end(), bottom.jcols().begin(), bottom.jcols().end());
    jacobian_space_ = std::make_shared<GenTMatrixSpace>(m(), n(), std::move(rows), std::move(cols));
  }
  auto stacked = std::make_shared<GenTMatrix>(jacobian_space_);
  const auto rest = std::ranges::copy(top.values(), stacked->values_mut().begin()).out;
  std::ranges::copy(bottom.values(), rest);
  return stacked;
}

std::shared_ptr<const SymTMatrix> SqpNlpView::eval_hessian(std::span<const double> x,
                                                           std::span<const double> lambda) {
  // The objective has weight 1, and the multipliers are split where the equalities end.
  const SharedSymMatrix hessian =
      nlp_.eval_h(DenseVector(x), 1.0, DenseVector(lambda.first(nlp_.n_c())),
                  DenseVector(lambda.subspan(nlp_.n_c())));
  // The pointer is to the concrete matrix but shares ownership with `hessian`, which keeps the
  // matrix alive for the caller.
  return {hessian, &require<SymTMatrix>(*hessian, "VozizNlp::eval_h must return SymTMatrix")};
}

}  // namespace tarsel::sqp
