/*
 * Turns a few formulas into a complete problem for the solver. The evaluation callbacks wrap the
 * given x in jets through `variables`, run the formulas and read the value, gradient or Hessian
 * off the result, so no derivative is written by hand. Derivatives are handed over dense, and
 * `answer` serves both the request for their structure and the one for their values. Progress and
 * final reports pile up in public vectors, and `optimality_error` judges such a report against the
 * same formulas. A problem can have at most `Jet::kMaxVariables` variables.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/extrema.h"
#include "support/jet.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel::testing {

using Variables = const std::vector<Jet>&;
using Formula = std::function<Jet(Variables)>;

// Unbounded on both sides by default. Equal ends fix a variable or turn a row into an equality.
struct Interval {
  double lower = -base::kInfinity;
  double upper = base::kInfinity;
};

struct Row {
  Formula formula;
  Interval range;
};

struct Formulas {
  Formula objective;
  std::vector<double> start;
  std::vector<Row> rows = {};
  std::vector<Interval> bounds = {};  ///< Of the first variables; the others are free.
};

/// A copy of a `SolutionReport`.
struct ReceivedSolution {
  std::vector<double> x, z_l, z_u, g, lambda;
  double objective;
  SolverReturn ending;
};

/// A small problem with dense derivatives that keeps what the solver tells it.
class FormulaProblem : public TNLP {
 public:
  explicit FormulaProblem(Formulas formulas) : formulas_(std::move(formulas)) {
    // Pads the list with free intervals, because later code reads `bounds[i]` for every variable.
    formulas_.bounds.resize(formulas_.start.size());
  }

  std::vector<ReceivedSolution> solutions;
  std::vector<IntermediateData> iterations;
  // Optional; runs after the data is stored, and its result becomes the answer of
  // `intermediate_callback`.
  std::function<bool(const IntermediateData&)> on_iteration;

  /// The largest violation of stationarity, feasibility, multiplier signs and complementarity.
  [[nodiscard]] double optimality_error(const ReceivedSolution& at) const {
    double error = 0.0;
    // The maximum has to carry a NaN: `std::max(error, violation)` would keep the old error and
    // hide it.
    const auto note = [&](double violation) { error = base::max_carrying_nan(error, violation); };
    // At least one of the two must be zero and neither negative: distance 0.5 with multiplier 0.2
    // notes 0.2. A missing bound is infinitely far away, so its whole multiplier counts as the
    // violation.
    const auto note_side = [&](double distance, double multiplier) {
      note(-distance);
      note(-multiplier);
      note(std::min(distance, multiplier));
    };
    const Jet sum = lagrangian(at.x, 1.0, at.lambda);
    for (std::size_t i = 0; i < at.x.size(); ++i) {
      const Interval range = formulas_.bounds[i];
      // A fixed variable cannot move, so its gradient need not balance; its bounds and multiplier
      // signs are still checked below.
      if (range.lower != range.upper) note(std::abs(sum.gradient[i] - at.z_l[i] + at.z_u[i]));
      note_side(at.x[i] - range.lower, at.z_l[i]);
      note_side(range.upper - at.x[i], at.z_u[i]);
    }
    for (std::size_t i = 0; i < formulas_.rows.size(); ++i) {
      const Row& row = formulas_.rows[i];
      const double g = row.formula(variables(at.x)).value;
      // A row has one signed multiplier, negative when the lower end pushes and positive for the
      // upper. So −2 counts as 2 against the lower end and 0 against the upper. In an equality
      // both distances are 0 and either sign passes.
      note_side(g - row.range.lower, std::max(-at.lambda[i], 0.0));
      note_side(row.range.upper - g, std::max(at.lambda[i], 0.0));
    }
    return error;
  }

  std::optional<NlpInfo> get_nlp_info() override {
    // Counts every Jacobian entry but just one triangle of the Hessian: n = 4 and m = 2 give 8 and
    // 10.
    return NlpInfo{.n = n(), .m = m(), .nnz_jac_g = m() * n(), .nnz_h_lag = n() * (n() + 1) / 2};
  }

  bool get_bounds_info(const BoundsBuffers& bounds) override {
    for (Index i = 0; i < n(); ++i) {
      bounds.x_l[i] = formulas_.bounds[i].lower;
      bounds.x_u[i] = formulas_.bounds[i].upper;
    }
    for (Index i = 0; i < m(); ++i) {
      bounds.g_l[i] = formulas_.rows[i].range.lower;
      bounds.g_u[i] = formulas_.rows[i].range.upper;
    }
    return true;
  }

  bool get_starting_point(const StartingPointBuffers& start) override {
    if (start.init_x) std::ranges::copy(formulas_.start, start.x.begin());
    return true;
  }

  std::optional<double> eval_f(std::span<const double> x, bool) override {
    return formulas_.objective(variables(x)).value;
  }

  bool eval_grad_f(std::span<const double> x, bool, std::span<double> grad_f) override {
    std::copy_n(formulas_.objective(variables(x)).gradient.begin(), n(), grad_f.begin());
    return true;
  }

  bool eval_g(std::span<const double> x, bool, std::span<double> g) override {
    for (Index i = 0; i < m(); ++i) g[i] = formulas_.rows[i].formula(variables(x)).value;
    return true;
  }

  bool eval_jac_g(std::span<const double> x, bool, const TripletRequest& request) override {
    for (Index i = 0; i < m(); ++i) {
      // An empty x comes with a request for the structure. The formulas would index past its end,
      // so a blank jet stands in, whose zeros `answer` does not use.
      const Jet g = x.empty() ? Jet() : formulas_.rows[i].formula(variables(x));
      for (Index j = 0; j < n(); ++j) answer(request, i * n() + j, i, j, g.gradient[j]);
    }
    return true;
  }

  bool eval_h(std::span<const double> x, bool, double obj_factor, std::span<const double> lambda,
              bool, const TripletRequest& request) override {
    const Jet sum = x.empty() ? Jet() : lagrangian(x, obj_factor, lambda);
    Index entry = 0;
    for (Index i = 0; i < n(); ++i) {
      // Lower triangle row by row, in the same order for structure and values; row 2, column 1 is
      // entry 4.
      for (Index j = 0; j <= i; ++j) answer(request, entry++, i, j, sum.hessian[i][j]);
    }
    return true;
  }

  void finalize_solution(const SolutionReport& report) override {
    const auto copy = [](auto values) { return std::vector(values.begin(), values.end()); };
    solutions.push_back({copy(report.x), copy(report.z_l), copy(report.z_u), copy(report.g),
                         copy(report.lambda), report.obj_value, report.status});
  }

  bool intermediate_callback(const IntermediateData& data) override {
    iterations.push_back(data);
    return !on_iteration || on_iteration(data);
  }

 private:
  [[nodiscard]] Index n() const { return static_cast<Index>(formulas_.start.size()); }
  [[nodiscard]] Index m() const { return static_cast<Index>(formulas_.rows.size()); }

  static std::vector<Jet> variables(std::span<const double> x) {
    std::vector<Jet> jets(x.begin(), x.end());
    // Seeds ∂xᵢ/∂xᵢ = 1, from which the jet arithmetic derives all else. `at` throws on a sixth
    // variable instead of writing past the array.
    for (std::size_t i = 0; i < jets.size(); ++i) jets[i].gradient.at(i) = 1.0;
    return jets;
  }

  // Plain numbers convert to jets without derivatives, so this one sum yields the gradient for
  // `optimality_error` and the Hessian for `eval_h`.
  [[nodiscard]] Jet lagrangian(std::span<const double> x, double obj_factor,
                               std::span<const double> lambda) const {
    Jet sum = obj_factor * formulas_.objective(variables(x));
    for (Index i = 0; i < m(); ++i) sum = sum + lambda[i] * formulas_.rows[i].formula(variables(x));
    return sum;
  }

  static void answer(const TripletRequest& request, Index entry, Index row, Index column,
                     double value) {
    if (const auto* structure = std::get_if<StructureRequest>(&request)) {
      structure->i_row[entry] = row;
      structure->j_col[entry] = column;
    } else {
      std::get<ValuesRequest>(request).values[entry] = value;
    }
  }

  Formulas formulas_;
};

}  // namespace tarsel::testing
