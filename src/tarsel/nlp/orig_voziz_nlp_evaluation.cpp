// The cached and timed evaluations of `OrigVozizNlp`.

#include <algorithm>

#include "base/check.h"
#include "base/extrema.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/nlp/orig_voziz_nlp.h"

namespace tarsel {
namespace {

/// Counts a scope for one kind of evaluation and for the total of all kinds.
struct EvaluationTimer {
  // Both scopes open here and close together when the timer leaves its block. An evaluation
  // creates the timer before it asks the cache, so a lookup that finds a stored result is counted
  // and timed as well.
  EvaluationTimer(TimingStatistics* timing, TimedTask task)
      : own(timed(timing, task)), total(timed(timing, TimedTask::TotalFunctionEvaluations)) {}

  ScopedTimer own;
  ScopedTimer total;
};

/// Has `evaluate` fill `values`, which hold zeros; they all become NaN if it fails.
template <class Evaluate>
void fill_or_poison(std::span<double> values, Evaluate evaluate) {
  // Whatever a failed evaluation has already written is overwritten too, so no partial result can
  // pass for a real one.
  if (!evaluate(values)) std::fill(values.begin(), values.end(), base::kNaN);
}

// Picks `full[map[k]]` for each k: {5, 6, 7} with the map {0, 2} gives {5, 7}. The map counts from
// 0, and `out` needs at least as many entries as the map.
void gather(std::span<const double> full, std::span<const Index> map, std::span<double> out) {
  for (std::size_t k = 0; k < map.size(); ++k) out[k] = full[map[k]];
}

/// Evaluates a list of `full_size` values and keeps those at the increasing positions `map` in
/// `out`, which holds zeros. Unless some are dropped, the problem writes straight into `out`.
template <class Evaluate>
void evaluate_selection(Index full_size, std::span<const Index> map, std::span<double> out,
                        std::vector<double>& scratch, Evaluate evaluate) {
  // Increasing positions below `full_size` that are as many as `full_size` can only be 0, 1, 2 and
  // so on, so the selection is the whole list and needs no copy.
  if (std::ssize(map) == full_size) return fill_or_poison(out, evaluate);
  // The scratch list is shared between kinds of evaluation and may hold another result of another
  // length, so it is cleared each time.
  scratch.assign(full_size, 0.0);
  fill_or_poison(scratch, evaluate);
  gather(scratch, map, out);
}

/// The rows `rows` of g, less `rhs` and times `factors` where these lists are not empty.
SharedVector constraint_block(std::span<const double> g, std::span<const Index> rows,
                              std::span<const double> rhs, std::span<const double> factors) {
  auto block = std::make_shared<DenseVector>(static_cast<Index>(rows.size()));
  const std::span<double> values = block->values_for_overwrite();
  gather(g, rows, values);
  // The right-hand side is in the units of the unscaled g and has to go before the factor is
  // applied: g = 5, rhs = 3 and factor 2 give 4, whereas scaling first would give 7.
  for (std::size_t k = 0; k < rhs.size(); ++k) values[k] -= rhs[k];
  for (std::size_t k = 0; k < factors.size(); ++k) values[k] *= factors[k];
  return block;
}

SharedMatrix jacobian_block(std::span<const double> full,
                            const MappedStructure<GenTMatrixSpace>& structure,
                            std::span<const double> row_factors) {
  auto block = std::make_shared<GenTMatrix>(structure.space);
  const std::span<double> values = block->values_mut();
  gather(full, structure.map, values);
  if (!row_factors.empty()) {
    const std::span<const Index> rows = block->irows();
    // The matrix counts its rows from 1 and the factors are counted from 0, so an entry in row 1
    // takes `row_factors[0]`.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] *= row_factors[rows[k] - 1];
  }
  return block;
}

}  // namespace

template <class Compute>
std::span<const double> OrigVozizNlp::FullValues::at(const Vector& x, Compute compute) {
  // Only the latest point is remembered. The span returned views `values`, so a call for another
  // point overwrites what an earlier caller still holds.
  if (x_tag != x.tag()) {
    x_tag = Tag{};  // The values belong to no point if `compute` throws.
    compute(values);
    x_tag = x.tag();
  }
  return values;
}

std::span<const double> OrigVozizNlp::full_x(const Vector& x) {
  const auto* dense = x.as<DenseVector>();
  // Without fixed variables the reduced and full numberings agree, so the entries of `x` can be
  // lent without a copy. Any other vector, including one of the wrong length, goes through
  // `lift_x`, which checks it.
  if (dense != nullptr && partition().n_fixed() == 0 && x.dim() == n_x()) return dense->values();
  return x_full_.at(x, [&](std::vector<double>& full) { lift_x(x, full); });
}

// `eval_c` and `eval_d` both draw on this list, so the problem evaluates g once for a point even
// though the two blocks are asked for separately. A failure is remembered as well: the NaNs stay
// for that point and the problem is not asked again.
std::span<const double> OrigVozizNlp::eval_g_full(const Vector& x) {
  return g_full_.at(x, [&](std::vector<double>& full) {
    full.assign(n_full_g(), 0.0);
    fill_or_poison(full, [&](std::span<double> g) { return tnlp().eval_g(full_x(x), true, g); });
  });
}

std::span<const double> OrigVozizNlp::eval_jac_full(const Vector& x) {
  return jac_full_.at(x, [&](std::vector<double>& full) {
    // One value for each triplet of the whole Jacobian, in the order of the problem's structure.
    // The blocks for c and d each pick theirs through their own map.
    full.assign(adapter_.nlp_info().nnz_jac_g, 0.0);
    fill_or_poison(full, [&](std::span<double> values) {
      return tnlp().eval_jac_g(full_x(x), true, ValuesRequest{values});
    });
  });
}

double OrigVozizNlp::eval_f(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ObjectiveFunctionEvaluations);
  return caches_.f.get_or_compute(cache_key(x), [&] {
    // A failed evaluation becomes NaN and stays NaN after scaling, so the caller has to test the
    // value itself.
    return tnlp().eval_f(full_x(x), true).value_or(base::kNaN) * scaling_.objective;
  });
}

SharedVector OrigVozizNlp::eval_grad_f(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ObjectiveGradientEvaluations);
  return caches_.grad_f.get_or_compute(cache_key(x), [&] {
    auto gradient = std::make_shared<DenseVector>(n_x());
    const std::span<double> values = gradient->values_mut();
    // Derivatives with respect to fixed variables are computed by the problem but dropped here, as
    // the gradient has entries for kept variables only.
    evaluate_selection(
        n_full_x(), partition().reduced_to_full, values, scratch_,
        [&](std::span<double> full) { return tnlp().eval_grad_f(full_x(x), true, full); });
    if (scaling_.objective != 1.0) blas1::scal(scaling_.objective, values);
    return gradient;
  });
}

SharedVector OrigVozizNlp::eval_c(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ConstraintEvaluations);
  return caches_.c.get_or_compute(cache_key(x), [&] {
    // Without equality rows the problem is not asked for g; the empty span is enough because no
    // row is read from it.
    const auto g = n_c() > 0 ? eval_g_full(x) : std::span<const double>();
    return constraint_block(g, partition().c_rows, c_rhs_, scaling_.c);
  });
}

SharedVector OrigVozizNlp::eval_d(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ConstraintEvaluations);
  return caches_.d.get_or_compute(cache_key(x), [&] {
    const auto g = n_d() > 0 ? eval_g_full(x) : std::span<const double>();
    // Rows of d are scaled but not shifted; the empty right-hand side skips the subtraction.
    return constraint_block(g, partition().d_rows, {}, scaling_.d);
  });
}

SharedMatrix OrigVozizNlp::eval_jac_c(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ConstraintJacobianEvaluations);
  return caches_.jac_c.get_or_compute(
      cache_key(x), [&] { return jacobian_block(eval_jac_full(x), structure_.jac_c, scaling_.c); });
}

SharedMatrix OrigVozizNlp::eval_jac_d(const Vector& x) {
  const EvaluationTimer timer(timing_, TimedTask::ConstraintJacobianEvaluations);
  return caches_.jac_d.get_or_compute(
      cache_key(x), [&] { return jacobian_block(eval_jac_full(x), structure_.jac_d, scaling_.d); });
}

SharedSymMatrix OrigVozizNlp::eval_h(const Vector& x, double obj_factor, const Vector& y_c,
                                     const Vector& y_d) {
  const EvaluationTimer timer(timing_, TimedTask::LagrangianHessianEvaluations);
  // The Hessian depends on the multipliers and the objective factor as well as on the point, so
  // all four make up the key.
  return caches_.h.get_or_compute(cache_key(x, y_c, y_d, obj_factor), [&] {
    base::check(has_hessian_structure(), "the problem provided no Hessian sparsity structure");
    const std::span<const double> point = full_x(x);
    // Turns the multipliers of the scaled rows into weights for the problem's own g: y = 3 on a
    // row with factor 2 becomes 6, since 3·(2g) = 6g.
    lift_y(y_c, y_d, lambda_full_);
    auto hessian = std::make_shared<SymTMatrix>(structure_.hessian.space);
    // A count that is not positive means no triplets. A negative one must not reach
    // `evaluate_selection`, which uses it as a length.
    const Index full_size = std::max(adapter_.nlp_info().nnz_h_lag, 0);
    evaluate_selection(full_size, structure_.hessian.map, hessian->values_mut(), scratch_,
                       [&](std::span<double> full) {
                         // Scaling enters through the weights alone, so the values need no factor
                         // afterwards. An `obj_factor` of 0.5 with an objective scaling of 4 asks
                         // the problem for 2·∇²f.
                         return tnlp().eval_h(point, true, obj_factor * scaling_.objective,
                                              lambda_full_, true, ValuesRequest{full});
                       });
    return hessian;
  });
}

}  // namespace tarsel
