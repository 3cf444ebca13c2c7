/*
 * Provides a problem whose values and derivatives can be worked out by hand, in the form the
 * algorithm takes. A `QuadraticModel` lists the coefficients and bounds, `QuadraticNlp` answers
 * the algorithm's requests from them, and `RunState` joins it with the data and calculated
 * quantities of a run. Since the functions are separable, each partial derivative depends on one
 * variable and the Hessian is diagonal. Every evaluation is computed afresh, so the call counters
 * show how often a caller really asked.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel::testing {

using Values = std::vector<double>;

/// constant + Σ linearᵢ·xᵢ + ½·Σ curvatureᵢ·xᵢ². Missing coefficients are 0.
struct SeparableQuadratic {
  double constant = 0.0;
  Values linear = {};
  Values curvature = {};

  // Second derivative in xᵢ, the same at every point.
  double second(std::size_t i) const { return i < curvature.size() ? curvature[i] : 0.0; }
  // Partial derivative in xᵢ, linearᵢ + curvatureᵢ·x.
  double first(std::size_t i, double x) const {
    return (i < linear.size() ? linear[i] : 0.0) + second(i) * x;
  }
  double operator()(const Values& x) const {
    double value = constant;
    // The slope at half of x, times x, gives linear·x + ½·curvature·x². With linear 1, curvature 2
    // and x = 3 that is (1 + 3)·3 = 12 = 3 + 9.
    for (std::size_t i = 0; i < x.size(); ++i) value += first(i, x[i] / 2) * x[i];
    return value;
  }
};

struct Interval {
  double lower = -base::kInfinity;
  double upper = base::kInfinity;
};

/// A problem made of separable quadratics.
struct QuadraticModel {
  // Its length sets the number of variables, so a free variable needs an entry too, `{}`.
  std::vector<Interval> x_bounds;
  SeparableQuadratic f = {};
  std::vector<SeparableQuadratic> c = {};
  std::vector<SeparableQuadratic> d = {};
  // Needs one entry for each row of `d`, as the sizes of `pd_l` and `pd_u` come from this list.
  std::vector<Interval> d_bounds = {};
  Values start = {};
  double f_undefined_above = base::kInfinity;  ///< f is NaN where x₀ exceeds this.
  // Only reported through `obj_scaling()`; the values of f are not multiplied by it.
  double obj_scaling = 1.0;
  Values c_scaling = {};
};

/// A `QuadraticModel` as the algorithm sees it. It remembers no result, and counts the requests.
class QuadraticNlp final : public VozizNlp {
 public:
  explicit QuadraticNlp(QuadraticModel description)
      : model(std::move(description)),
        x_l_(model.x_bounds, &Interval::lower),
        x_u_(model.x_bounds, &Interval::upper),
        d_l_(model.d_bounds, &Interval::lower),
        d_u_(model.d_bounds, &Interval::upper) {}

  // Must stay declared before the four sides, which are built from it. Later changes to its
  // coefficients show in the next evaluation, but changes to its bounds do not reach the sides.
  QuadraticModel model;
  // Counts requests for f, c and d, one per call however many rows there are; gradients and
  // Jacobians are not counted.
  int function_calls = 0;
  int hessian_calls = 0;

  Index n_x() const override { return static_cast<Index>(model.x_bounds.size()); }
  Index n_c() const override { return static_cast<Index>(model.c.size()); }
  Index n_d() const override { return static_cast<Index>(model.d.size()); }

  double eval_f(const Vector& x) override {
    ++function_calls;
    const Values point = read_flat(x);
    // Exactly at the limit f is still defined. Only f turns into NaN, not its gradient. The model
    // needs at least one variable.
    return point[0] > model.f_undefined_above ? base::kNaN : model.f(point);
  }
  SharedVector eval_grad_f(const Vector& x) override {
    // The gradient is the single row of the Jacobian of f.
    return std::make_shared<DenseVector>(jacobian({model.f}, x)->values());
  }
  SharedVector eval_c(const Vector& x) override { return values(model.c, x); }
  SharedVector eval_d(const Vector& x) override { return values(model.d, x); }
  SharedMatrix eval_jac_c(const Vector& x) override { return jacobian(model.c, x); }
  SharedMatrix eval_jac_d(const Vector& x) override { return jacobian(model.d, x); }
  SharedSymMatrix eval_h(const Vector&, double obj_factor, const Vector& y_c,
                         const Vector& y_d) override {
    ++hessian_calls;
    std::vector<Index> diagonal;
    // Triplet positions count from 1.
    for (Index i = 1; i <= n_x(); ++i) diagonal.push_back(i);
    auto h =
        std::make_shared<SymTMatrix>(std::make_shared<SymTMatrixSpace>(n_x(), diagonal, diagonal));
    const std::span<double> entries = h->values_mut();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // For `model_with_every_bound` at `interior_point`, with factor 1, the diagonal is (2.5, 1,
      // 4, 5); the last entry is 1 + 2·2.
      entries[i] =
          obj_factor * model.f.second(i) + curvature(model.c, y_c, i) + curvature(model.d, y_d, i);
    }
    return h;
  }

  const Vector& x_l() const override { return x_l_.values; }
  const Vector& x_u() const override { return x_u_.values; }
  const Vector& d_l() const override { return d_l_.values; }
  const Vector& d_u() const override { return d_u_.values; }
  const Matrix& px_l() const override { return x_l_.expansion; }
  const Matrix& px_u() const override { return x_u_.expansion; }
  const Matrix& pd_l() const override { return d_l_.expansion; }
  const Matrix& pd_u() const override { return d_u_.expansion; }

  void adjust_variable_bounds(const Vector& new_x_l, const Vector& new_x_u, const Vector& new_d_l,
                              const Vector& new_d_u) override {
    // Replaces the values of existing bounds only. Which entries are bounded stays fixed by the
    // expansions, so each new vector is packed like the old one.
    x_l_.values.copy(new_x_l);
    x_u_.values.copy(new_x_u);
    d_l_.values.copy(new_d_l);
    d_u_.values.copy(new_d_u);
  }
  bool get_starting_point(Vector& x) override {
    write_flat(x, model.start);
    return true;
  }
  double obj_scaling() const override { return model.obj_scaling; }
  std::span<const double> c_scaling() const override { return model.c_scaling; }

 private:
  using Rows = std::vector<SeparableQuadratic>;

  /// The finite bounds of one side.
  struct Side {
    // `end` selects the lower or the upper ends. For the intervals [0, ∞), (−∞, 5], [0, 1] and a
    // free one, the lower side keeps places 0 and 2 with values (0, 0), the upper side places 1
    // and 2 with values (5, 1).
    Side(const std::vector<Interval>& intervals, double Interval::*end)
        : expansion(ExpansionMatrixSpace(static_cast<Index>(intervals.size()),
                                         finite_places(intervals, end))),
          values(expansion.n_cols()) {
      Values packed;
      for (const Index i : expansion.expanded_pos()) packed.push_back(intervals[i].*end);
      values.set_values(packed);
    }

    static std::vector<Index> finite_places(const std::vector<Interval>& intervals,
                                            double Interval::*end) {
      std::vector<Index> places;
      for (Index i = 0; i < std::ssize(intervals); ++i) {
        if (std::isfinite(intervals[i].*end)) places.push_back(i);
      }
      return places;
    }

    // Declared before `values`, whose size is read from it.
    ExpansionMatrix expansion;
    DenseVector values;
  };

  SharedVector values(const Rows& rows, const Vector& x) {
    ++function_calls;
    Values result;
    for (const SeparableQuadratic& row : rows) result.push_back(row(read_flat(x)));
    return std::make_shared<DenseVector>(result);
  }

  // Stores every entry, zeros included, row by row with positions from 1. The equality of
  // `model_with_every_bound` at `interior_point` gives (1, 1, 0, −2).
  std::shared_ptr<GenTMatrix> jacobian(const Rows& rows, const Vector& x) const {
    const Values point = read_flat(x);
    const auto m = static_cast<Index>(rows.size());
    std::vector<Index> irows;
    std::vector<Index> jcols;
    Values entries;
    for (Index i = 0; i < m; ++i) {
      for (Index j = 0; j < n_x(); ++j) {
        irows.push_back(i + 1);
        jcols.push_back(j + 1);
        entries.push_back(rows[i].first(j, point[j]));
      }
    }
    auto matrix =
        std::make_shared<GenTMatrix>(std::make_shared<GenTMatrixSpace>(m, n_x(), irows, jcols));
    matrix->set_values(entries);
    return matrix;
  }

  // Σ yₖ times the second derivative of row k in xᵢ; y needs an entry for every row.
  static double curvature(const Rows& rows, const Vector& y, std::size_t i) {
    const Values weights = read_flat(y);
    double sum = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) sum += weights[k] * rows[k].second(i);
    return sum;
  }

  Side x_l_;
  Side x_u_;
  Side d_l_;
  Side d_u_;
};

/// The entries of a primal-dual vector. Blocks that are left out are empty.
struct BlockValues {
  Values x;
  Values s = {};
  Values y_c = {};
  Values y_d = {};
  Values z_l = {};
  Values z_u = {};
  Values v_l = {};
  Values v_u = {};
};

inline IteratesVector make_iterate(const BlockValues& b) {
  IteratesVector result;
  std::size_t i = 0;
  // The order fixes each block's index in `IteratesVector`, so it must not change. An omitted
  // block becomes a vector of length 0, not a null pointer.
  for (const Values* block : {&b.x, &b.s, &b.y_c, &b.y_d, &b.z_l, &b.z_u, &b.v_l, &b.v_u}) {
    result.block(i++) = std::make_shared<DenseVector>(*block);
  }
  return result;
}

/// A problem with the state and the quantities of a run on it.
struct RunState {
  // `cq` is built from `data` and `nlp`, so both must be declared before it.
  explicit RunState(QuadraticModel model, const VozizCalculatedQuantities::Settings& settings = {})
      : nlp(std::move(model)), cq(data, nlp, settings) {
    data.curr = IteratesVector::without_values(nlp);
  }
  RunState(QuadraticModel model, const BlockValues& point) : RunState(std::move(model)) {
    // Replaces the iterate without values set by the other constructor; the block lengths must fit
    // the model.
    data.curr = make_iterate(point);
  }

  QuadraticNlp nlp;
  VozizData data;
  VozizCalculatedQuantities cq;
};

/// Variables bounded below, above, on both sides and not at all, with one equality and
/// inequalities bounded below and on both sides.
inline QuadraticModel model_with_every_bound() {
  // Two of the four variables have a lower bound and two an upper one. Both inequalities have a
  // lower bound, and the second also an upper one.
  return {.x_bounds = {{.lower = 0}, {.upper = 5}, {0, 1}, {}},
          .f = {.linear = {1, -2, 0, 3}, .curvature = {2, 1, 4, 1}},
          .c = {{.constant = -1, .linear = {1, 1, 0, 0}, .curvature = {0, 0, 0, 2}}},
          .d = {{.linear = {0, 1, 2, 0}}, {.linear = {0, 0, 0, 1}, .curvature = {1}}},
          .d_bounds = {{.lower = 1}, {-4, 6}}};
}

/// An interior point of that model. Its slacks are (2, 0.25), (4, 0.75), (1, 7) and (3).
inline BlockValues interior_point() {
  // Strictly inside the bounds but not feasible: c is 3, and d is (1.5, 1) where s is (2, 3).
  // Residuals are therefore nonzero.
  return {.x = {2, 1, 0.25, -1},
          .s = {2, 3},
          .y_c = {2},
          .y_d = {-1, 0.5},
          .z_l = {0.5, 4},
          .z_u = {1, 2},
          .v_l = {3, 1},
          .v_u = {2}};
}

inline void expect_entries(const Vector& actual, const Values& expected, double tolerance = 1e-13) {
  const Values entries = read_flat(actual);
  // Ends this function on a length mismatch, before the loop could read past `expected`; the
  // calling test goes on.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_NEAR(entries[i], expected[i], tolerance) << "entry " << i;
  }
}

}  // namespace tarsel::testing
