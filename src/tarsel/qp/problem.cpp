/*
 * Evaluates a quadratic program at given points and directions: its row values, objective,
 * gradient, feasibility and descent without curvature. The bound checks and products index
 * straight into the spans, so `validate` has to succeed before a problem is used for anything
 * else. Matrices are read as triplets with 1-based indices, and two product routines turn them
 * into sums over the entries; the objective, the gradient and the tests build on those sums. No
 * state is kept between calls.
 */
#include "tarsel/qp/problem.h"

#include <algorithm>

#include "base/extrema.h"
#include "base/number_text.h"
#include "tarsel/linalg/blas1.h"

namespace tarsel::qp {
namespace {

constexpr double kFlatCurvature = 1e-10;  ///< Relative to the largest entry of H.
constexpr double kClearDescent = 1e-6;    ///< Relative to max(‖g‖₂, 1).

OrQpError<void> check_shapes(const ActiveSetQpProblem& p) {
  constexpr auto kKind = QpError::Kind::DimensionMismatch;
  if (p.H.n_rows() != p.n) return failure(kKind, "H is {0}×{0} but n = {1}", p.H.n_rows(), p.n);
  if (std::ssize(p.g) != p.n) return failure(kKind, "g.len() = {} but n = {}", p.g.size(), p.n);
  if (p.A.n_rows() != p.m || p.A.n_cols() != p.n) {
    return failure(kKind, "A is {}×{} but expected {}×{}", p.A.n_rows(), p.A.n_cols(), p.m, p.n);
  }
  if (std::ssize(p.bl) != p.m || std::ssize(p.bu) != p.m) {
    return failure(kKind, "bl.len() = {}, bu.len() = {}, but m = {}", p.bl.size(), p.bu.size(),
                   p.m);
  }
  if (std::ssize(p.xl) != p.n || std::ssize(p.xu) != p.n) {
    return failure(kKind, "xl.len() = {}, xu.len() = {}, but n = {}", p.xl.size(), p.xu.size(),
                   p.n);
  }
  return {};
}

}  // namespace

OrQpError<void> ActiveSetQpProblem::validate() const {
  // Shapes come first because the loops below index the bounds up to m and n. Equal bounds pass,
  // and so does a NaN bound, since comparisons with it are false; `Range` then treats it as
  // absent.
  if (auto shapes = check_shapes(*this); !shapes) return shapes;
  for (Index i = 0; i < m; ++i) {
    if (bl[i] > bu[i]) {
      return failure(QpError::Kind::InvertedBounds, "constraint row {}: bl = {} > bu = {}", i,
                     base::decimal_text(bl[i]), base::decimal_text(bu[i]));
    }
  }
  for (Index j = 0; j < n; ++j) {
    if (xl[j] > xu[j]) {
      return failure(QpError::Kind::InvertedBounds, "variable {}: xl = {} > xu = {}", j,
                     base::decimal_text(xl[j]), base::decimal_text(xu[j]));
    }
  }
  return {};
}

std::vector<double> constraint_activity(const GenTMatrix& A, std::span<const double> x) {
  const auto rows = A.irows();
  const auto cols = A.jcols();
  const auto values = A.values();
  std::vector<double> product(A.n_rows());
  for (std::size_t e = 0; e < values.size(); ++e) {
    // Entries at the same position add up. The entry (2, 1, 3.0) with x₁ = 4 adds 12 to
    // product[1].
    product[rows[e] - 1] += values[e] * x[cols[e] - 1];
  }
  return product;
}

std::vector<double> hessian_product(const SymTMatrix& H, std::span<const double> x) {
  const auto rows = H.irows();
  const auto cols = H.jcols();
  const auto values = H.values();
  std::vector<double> product(H.n_rows());
  for (std::size_t e = 0; e < values.size(); ++e) {
    const Index i = rows[e] - 1;
    const Index j = cols[e] - 1;
    product[i] += values[e] * x[j];
    // An off-diagonal entry also acts at its mirrored place, so H must store each such pair once:
    // (2, 1, 3.0) with x = (1, 2) adds 3 to product[1] and 6 to product[0]. Without the test a
    // diagonal entry would count twice.
    if (i != j) product[j] += values[e] * x[i];
  }
  return product;
}

double objective_value(const ActiveSetQpProblem& problem, std::span<const double> x) {
  return 0.5 * blas1::dot(x, hessian_product(problem.H, x)) + blas1::dot(problem.g, x);
}

std::vector<double> objective_gradient(const ActiveSetQpProblem& problem,
                                       std::span<const double> x) {
  std::vector<double> gradient = hessian_product(problem.H, x);
  blas1::axpy(1.0, problem.g, gradient);
  return gradient;
}

std::vector<double> projected_origin(const ActiveSetQpProblem& problem) {
  std::vector<double> x(problem.n);
  // Coordinates are clamped one by one: 0 becomes 2 for bounds [2, 5] and stays 0 for [−1, 1]. The
  // rows of A play no part, so the point may violate them.
  for (Index j = 0; j < problem.n; ++j) x[j] = problem.variable_range(j).project(0.0);
  return x;
}

bool is_feasible(const ActiveSetQpProblem& problem, std::span<const double> x, double tolerance) {
  const std::vector<double> activity = constraint_activity(problem.A, x);
  for (Index i = 0; i < problem.m; ++i) {
    if (problem.row_range(i).excludes(activity[i], tolerance)) return false;
  }
  for (Index j = 0; j < problem.n; ++j) {
    if (problem.variable_range(j).excludes(x[j], tolerance)) return false;
  }
  return true;
}

bool is_unbounded_direction(const ActiveSetQpProblem& problem, std::span<const double> x,
                            std::span<const double> direction) {
  const double length = blas1::nrm2(direction);
  if (length == 0.0) return false;
  // Dividing by the length makes both measures independent of how `direction` is scaled. Curvature
  // is the size of H·d rather than dᵀHd, so strong negative curvature does not count as flat. The
  // constraints are not looked at here.
  const double curvature = base::norm_inf(hessian_product(problem.H, direction)) / length;
  const double slope = blas1::dot(objective_gradient(problem, x), direction) / length;
  return curvature <= kFlatCurvature * base::norm_inf(problem.H.values()) &&
         slope < -kClearDescent * std::max(blas1::nrm2(problem.g), 1.0);
}

}  // namespace tarsel::qp
