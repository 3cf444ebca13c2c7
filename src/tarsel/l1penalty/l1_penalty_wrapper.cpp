/*
 * Turns a problem with equality rows into one where those rows may be violated at a price, by
 * forwarding each call to the inner problem and adding the slack part around it. Creation queries
 * the inner problem once and fixes the sizes, the penalized rows and the slack start, on which all
 * later index arithmetic rests. Every array over the variables or the Jacobian entries holds the
 * inner part first, then all p, then all q. The final report is cut back to the inner variables,
 * recorded, and passed on unless that is suppressed.
 */
#include "tarsel/l1penalty/l1_penalty_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "base/check.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {
namespace {

/// How far inside their bounds the slacks start.
constexpr double kSlackMargin = 1e-4;

/// An array of the wrapped problem: the inner problem's entries, then those of the slacks.
template <class T>
struct Split {
  std::span<T> inner;
  std::span<T> slacks;
};

// Both parts are views into the caller's array, so whatever the inner problem writes lands there
// directly. The length must match exactly: with inner_size 3 and two penalized rows only 7 entries
// pass, split into 3 and 4.
template <class T>
Split<T> split(std::span<T> array, Index inner_size, Index n_penalized) {
  base::check(std::ssize(array) == inner_size + 2 * n_penalized,
              "an array does not fit the penalized problem");
  return {array.first(inner_size), array.subspan(inner_size)};
}

/// The first `count` entries, or all if there are fewer.
template <class T>
std::span<T> at_most(std::span<T> array, Index count) {
  // Multiplier arrays may be empty, which split would reject. With count 3, an array of 7 gives
  // its first 3 entries and an empty one stays empty.
  return array.first(std::min<std::size_t>(array.size(), count));
}

std::vector<double> copy_of(std::span<const double> values) {
  return {values.begin(), values.end()};
}

double sum(std::span<const double> values) {
  return std::accumulate(values.begin(), values.end(), 0.0);
}

void fill(std::span<double> array, double value) { std::fill(array.begin(), array.end(), value); }

// The rows come out in ascending order, which finalize_solution relies on. Bounds must be exactly
// equal; a row whose two bounds are the same infinity is left out, and so is one with a NaN bound,
// since NaN equals nothing.
std::vector<Index> finite_equalities(const ProblemBounds& bounds) {
  std::vector<Index> rows;
  for (Index row = 0; row < std::ssize(bounds.g_l); ++row) {
    if (bounds.g_l[row] == bounds.g_u[row] && std::isfinite(bounds.g_l[row])) rows.push_back(row);
  }
  return rows;
}

/// The p and q that make the rows hold at a point with constraint values g.
std::vector<double> starting_slacks(std::span<const Index> rows, std::span<const double> g,
                                    std::span<const double> rhs) {
  std::vector<double> slacks(2 * rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Only one slack absorbs the residual, and the margin, added to both, cancels in g − p + q.
    // For g = 3 and b = 1 the residual is 2, so p = 2.0001, q = 0.0001 and the row gives 3 −
    // 2.0001 + 0.0001 = 1.
    const double residual = g[rows[k]] - rhs[rows[k]];
    slacks[k] = base::max_ignoring_nan(residual, 0.0) + kSlackMargin;
    slacks[rows.size() + k] = base::max_ignoring_nan(-residual, 0.0) + kSlackMargin;
  }
  return slacks;
}

}  // namespace

// The queries build on each other: the sizes come first because the later buffers are sized by
// them, then the bounds to find the rows, then g at the starting point to size the slacks. The
// inner problem is moved into the wrapper only after its last use here.
std::unique_ptr<L1PenaltyWrapper> L1PenaltyWrapper::create(std::shared_ptr<TNLP> inner,
                                                           double rho) {
  const std::optional<NlpInfo> info = inner->get_nlp_info();
  if (!info || info->n < 0 || info->m < 0 || info->nnz_jac_g < 0) return nullptr;
  const std::optional<ProblemBounds> bounds = query_bounds(*inner, *info);
  if (!bounds) return nullptr;
  std::vector<Index> rows = finite_equalities(*bounds);
  // The signed size makes this sum wider than Index where Index is 32 bits, so the limit is tested
  // before get_nlp_info adds the same amounts in Index arithmetic.
  const std::int64_t largest_count = std::max(info->n, info->nnz_jac_g) + 2 * std::ssize(rows);
  if (largest_count > std::numeric_limits<Index>::max()) return nullptr;

  const std::optional<StartingPoint> start = query_starting_point(*inner, *info);
  if (!start) return nullptr;
  std::vector<double> g(info->m);
  // A problem without constraints is not asked for g; it then has no penalized rows and no slacks
  // either.
  if (info->m > 0 && !inner->eval_g(start->x, true, g)) return nullptr;
  // The lower bound serves as the right-hand side, since on the penalized rows both bounds are
  // equal.
  std::vector<double> slacks = starting_slacks(rows, g, bounds->g_l);
  return std::unique_ptr<L1PenaltyWrapper>(
      new L1PenaltyWrapper(std::move(inner), *info, std::move(rows), std::move(slacks), rho));
}

L1PenaltyWrapper::L1PenaltyWrapper(std::shared_ptr<TNLP> inner, NlpInfo inner_info,
                                   std::vector<Index> penalized_rows,
                                   std::vector<double> slack_start, double rho)
    : inner_(std::move(inner)),
      inner_info_(inner_info),
      penalized_rows_(std::move(penalized_rows)),
      slack_start_(std::move(slack_start)),
      rho_(rho) {}

// Only the Hessian count is taken from the fresh answer. The other sizes stay as they were at
// creation, because the penalized rows and the slack start were built for them. Two penalized rows
// add 4 variables and 4 Jacobian entries, one for each slack; the number of constraints does not
// change.
std::optional<NlpInfo> L1PenaltyWrapper::get_nlp_info() {
  const std::optional<NlpInfo> fresh = inner_->get_nlp_info();
  if (!fresh) return std::nullopt;
  NlpInfo info = inner_info_;
  info.n += 2 * n_penalized();
  info.nnz_jac_g += 2 * n_penalized();
  info.nnz_h_lag = fresh->nnz_h_lag;
  return info;
}

bool L1PenaltyWrapper::get_bounds_info(const BoundsBuffers& bounds) {
  const auto lower = split(bounds.x_l, inner_info_.n, n_penalized());
  const auto upper = split(bounds.x_u, inner_info_.n, n_penalized());
  // The constraint bounds go through whole, as the slacks add variables but no rows.
  if (!inner_->get_bounds_info({lower.inner, upper.inner, bounds.g_l, bounds.g_u})) return false;
  fill(lower.slacks, 0.0);
  fill(upper.slacks, base::kInfinity);
  return true;
}

// The slacks start at the values computed in create, for the inner starting point given at that
// time.
bool L1PenaltyWrapper::get_starting_point(const StartingPointBuffers& start) {
  const auto x = split(start.x, inner_info_.n, n_penalized());
  StartingPointBuffers narrowed = start;
  narrowed.x = x.inner;
  narrowed.z_l = at_most(start.z_l, inner_info_.n);
  narrowed.z_u = at_most(start.z_u, inner_info_.n);
  if (!inner_->get_starting_point(narrowed)) return false;
  std::copy(slack_start_.begin(), slack_start_.end(), x.slacks.begin());
  return true;
}

std::optional<double> L1PenaltyWrapper::eval_f(std::span<const double> x, bool new_x) {
  const auto point = split(x, inner_info_.n, n_penalized());
  const std::optional<double> f = inner_->eval_f(point.inner, new_x);
  if (!f) return std::nullopt;
  // The penalty weight is read on each call, so after set_rho the same point has another objective
  // value and another gradient.
  return *f + rho_ * sum(point.slacks);
}

bool L1PenaltyWrapper::eval_grad_f(std::span<const double> x, bool new_x,
                                   std::span<double> grad_f) {
  const auto point = split(x, inner_info_.n, n_penalized());
  const auto gradient = split(grad_f, inner_info_.n, n_penalized());
  if (!inner_->eval_grad_f(point.inner, new_x, gradient.inner)) return false;
  fill(gradient.slacks, rho_);
  return true;
}

bool L1PenaltyWrapper::eval_g(std::span<const double> x, bool new_x, std::span<double> g) {
  const auto point = split(x, inner_info_.n, n_penalized());
  base::check(std::ssize(g) == inner_info_.m, "an array does not fit the penalized problem");
  if (!inner_->eval_g(point.inner, new_x, g)) return false;
  const auto p = point.slacks.first(n_penalized());
  const auto q = point.slacks.last(n_penalized());
  for (Index k = 0; k < n_penalized(); ++k) {
    // Each penalized row is listed once, so correcting g in place applies its slacks exactly once.
    // Other rows keep the inner value.
    double& value = g[penalized_rows_[k]];
    value = (value - p[k]) + q[k];
  }
  return true;
}

bool L1PenaltyWrapper::eval_jac_g(std::span<const double> x, bool new_x,
                                  const TripletRequest& request) {
  if (const auto* structure = std::get_if<StructureRequest>(&request)) {
    return jacobian_structure(*structure);
  }
  return jacobian_values(x, new_x, std::get<ValuesRequest>(request).values);
}

// The inner problem writes its own entries first, in its own index style, and the slack entries
// follow in the same style.
bool L1PenaltyWrapper::jacobian_structure(const StructureRequest& request) {
  const auto rows = split(request.i_row, inner_info_.nnz_jac_g, n_penalized());
  const auto cols = split(request.j_col, inner_info_.nnz_jac_g, n_penalized());
  if (!inner_->eval_jac_g({}, false, StructureRequest{rows.inner, cols.inner})) return false;
  const Index first = index_base(inner_info_.index_style);
  // Slack k and slack K + k belong to the same row, hence the remainder. With K = 2, n = 3,
  // penalized rows 0 and 4 and indices from 1, slack 3 is the second q: row 1 + 4 = 5, column 1 +
  // 3 + 3 = 7. Without penalized rows the loop does not run, so there is no division by zero.
  for (Index slack = 0; slack < 2 * n_penalized(); ++slack) {
    rows.slacks[slack] = first + penalized_rows_[slack % n_penalized()];
    cols.slacks[slack] = first + inner_info_.n + slack;
  }
  return true;
}

bool L1PenaltyWrapper::jacobian_values(std::span<const double> x, bool new_x,
                                       std::span<double> values) {
  const auto point = split(x, inner_info_.n, n_penalized());
  const auto jacobian = split(values, inner_info_.nnz_jac_g, n_penalized());
  if (!inner_->eval_jac_g(point.inner, new_x, ValuesRequest{jacobian.inner})) return false;
  // The order must match jacobian_structure: the derivatives by all p, then those by all q. They
  // are constant because the slacks enter the rows linearly.
  fill(jacobian.slacks.first(n_penalized()), -1.0);
  fill(jacobian.slacks.last(n_penalized()), 1.0);
  return true;
}

// The slacks appear only linearly in the objective and the constraints, so they add no second
// derivatives. The request and the multipliers go to the inner problem unchanged, and only the
// point is cut.
bool L1PenaltyWrapper::eval_h(std::span<const double> x, bool new_x, double obj_factor,
                              std::span<const double> lambda, bool new_lambda,
                              const TripletRequest& request) {
  // A structure request comes without a point.
  const auto inner_x = x.empty() ? x : split(x, inner_info_.n, n_penalized()).inner;
  return inner_->eval_h(inner_x, new_x, obj_factor, lambda, new_lambda, request);
}

void L1PenaltyWrapper::finalize_solution(const SolutionReport& solution) {
  const auto point = split(solution.x, inner_info_.n, n_penalized());
  // The whole record is replaced, which also sets max_multiplier back to 0 before the loop below
  // raises it.
  last_ = {
      .status = solution.status,
      .x = copy_of(point.inner),
      .lambda = copy_of(solution.lambda),
      .z_l = copy_of(at_most(solution.z_l, inner_info_.n)),
      .z_u = copy_of(at_most(solution.z_u, inner_info_.n)),
      .slack_sum = sum(point.slacks),
  };
  for (const Index row : penalized_rows_) {
    // The rows ascend, so once one lies beyond the reported multipliers, all later ones do too. An
    // empty lambda leaves the maximum at 0.
    if (row >= std::ssize(last_.lambda)) break;
    last_.max_multiplier =
        base::max_ignoring_nan(last_.max_multiplier, std::abs(last_.lambda[row]));
  }
  if (!suppress_inner_finalize_) report_to_inner(solution.obj_value);
}

// Needs last_ to be filled, status included, as finalize_solution does just before.
void L1PenaltyWrapper::report_to_inner(double fallback_objective) {
  // The inner objective is evaluated again because the reported one belongs to the penalized
  // problem. The reported value stands in only if that evaluation fails.
  const double f = inner_->eval_f(last_.x, true).value_or(fallback_objective);
  const Index m = inner_info_.m;
  const auto g = m > 0 ? query_constraints(*inner_, m, last_.x, false) : std::vector<double>();
  inner_->finalize_solution({
      .x = last_.x,
      .z_l = last_.z_l,
      .z_u = last_.z_u,
      .g = g,
      .lambda = last_.lambda,
      .obj_value = f,
      .status = *last_.status,
  });
}

bool L1PenaltyWrapper::var_con_names(MetaData& var_names, MetaData& con_names) {
  return inner_->var_con_names(var_names, con_names);
}

}  // namespace tarsel
