/*
 * Evaluates a small quadratic problem for a solver and records how the solver talks to it. The
 * public fields are to be filled first; function values and triplets are then derived from the
 * term lists afresh on each call, whatever the flags for new points say. Structure and value
 * requests share the same builders, so their triplets come in the same order. Apart from
 * `finalize_solution`, which keeps the outcome, the callbacks go through `serve`, which decides
 * whether they succeed.
 */
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/extrema.h"
#include "tarsel/nlp/tnlp.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel::testing {

/// A problem whose functions are sums of terms a·xᵢ and a·xᵢ·xⱼ. Every term has triplets of its
/// own, so positions repeat. It counts the requests that it gets, and refuses those it is told to.
class QuadraticTnlp : public TNLP {
 public:
  struct Term {
    double a;
    Index i;
    // Absent for a linear term and equal to i for a square: {5, 0, 0} is 5·x₀², {-10, 0} is
    // −10·x₀.
    std::optional<Index> j;
  };
  using Function = std::vector<Term>;

  struct Solution {
    StartingPoint point;
    std::vector<double> g;
    double objective;
    SolverReturn status;
  };

  Function f;
  std::vector<Function> g;
  ProblemBounds bounds;
  StartingPoint start;
  IndexStyle style = IndexStyle::C;
  std::optional<double> objective_scale;
  std::vector<double> row_scales;
  std::vector<std::string> variable_names;

  // Names as passed to `serve`. Jacobian and Hessian have two each, such as "jac structure" and
  // "jac", so either half can be refused alone.
  std::set<std::string> refused;
  std::map<std::string, int> requests;
  std::optional<Solution> solution;

  std::optional<NlpInfo> get_nlp_info() override {
    if (!serve("info")) return std::nullopt;
    // The counts include repeated positions and depend on the terms alone, as entries of zero
    // weight are kept. `mixed_problem` has 3 + 5 + 2 + 4 = 14 Jacobian entries. `start.x` must
    // already cover the indices used in `g`.
    return NlpInfo{count(bounds.x_l), count(g), count(jacobian(start.x)),
                   count(hessian(0, std::vector<double>(g.size()))), style};
  }

  bool get_bounds_info(const BoundsBuffers& out) override {
    std::ranges::copy(bounds.x_l, out.x_l.begin());
    std::ranges::copy(bounds.x_u, out.x_u.begin());
    std::ranges::copy(bounds.g_l, out.g_l.begin());
    std::ranges::copy(bounds.g_u, out.g_u.begin());
    // The buffers are filled before this decides, so a refused request still leaves data in them.
    return serve("bounds");
  }

  bool get_starting_point(const StartingPointBuffers& out) override {
    if (out.init_x) std::ranges::copy(start.x, out.x.begin());
    if (out.init_z) std::ranges::copy(start.z_l, out.z_l.begin());
    if (out.init_z) std::ranges::copy(start.z_u, out.z_u.begin());
    if (out.init_lambda) std::ranges::copy(start.lambda, out.lambda.begin());
    return serve("start");
  }

  std::optional<double> eval_f(std::span<const double> x, bool) override {
    return serve("f") ? std::optional(value(f, x)) : std::nullopt;
  }

  bool eval_grad_f(std::span<const double> x, bool, std::span<double> out) override {
    std::ranges::fill(out, 0.0);
    // Summed because positions repeat: at x₀ = 1 the terms 5·x₀² and −10·x₀ give 5 + 5 − 10 = 0.
    for (const Triplet& entry : gradient(f, 0, x)) out[entry.col] += entry.value;
    return serve("grad_f");
  }

  bool eval_g(std::span<const double> x, bool, std::span<double> out) override {
    for (std::size_t row = 0; row < g.size(); ++row) out[row] = value(g[row], x);
    return serve("g");
  }

  bool eval_jac_g(std::span<const double> x, bool, const TripletRequest& request) override {
    // The builder reads x even when only positions are wanted, so the starting point stands in for
    // an empty one.
    return answer("jac", jacobian(x.empty() ? start.x : x), request);
  }

  bool eval_h(std::span<const double>, bool, double obj_factor, std::span<const double> lambda,
              bool, const TripletRequest& request) override {
    const std::vector<double> zeros(g.size());
    return answer("h", hessian(obj_factor, lambda.empty() ? zeros : lambda), request);
  }

  void finalize_solution(const SolutionReport& report) override {
    const auto copy = [](auto values) { return std::vector(values.begin(), values.end()); };
    solution = {{copy(report.x), copy(report.z_l), copy(report.z_u), copy(report.lambda)},
                copy(report.g),
                report.obj_value,
                report.status};
  }

  bool var_con_names(MetaData& variables, MetaData&) override {
    variables.string_meta[kNamesKey] = variable_names;
    return serve("names");
  }

  bool get_scaling_parameters(ScalingBuffers& out) override {
    out.obj_scaling = objective_scale.value_or(1.0);
    out.use_g_scaling = !row_scales.empty();
    std::ranges::copy(row_scales, out.g_scaling.begin());
    return serve("scaling");
  }

 private:
  struct Triplet {
    Index row;
    Index col;
    double value;
  };
  using Triplets = std::vector<Triplet>;

  static Index count(const auto& list) { return static_cast<Index>(list.size()); }

  static double value(const Function& function, std::span<const double> x) {
    double sum = 0;
    for (const Term& term : function) sum += term.a * x[term.i] * (term.j ? x[*term.j] : 1.0);
    return sum;
  }

  static Triplets gradient(const Function& function, Index row, std::span<const double> x) {
    Triplets entries;
    for (const Term& term : function) {
      // The product rule gives one entry per factor. With i equal to j both land in the same
      // column and add up to 2·a·xᵢ.
      entries.push_back({row, term.i, term.a * (term.j ? x[*term.j] : 1.0)});
      if (term.j) entries.push_back({row, *term.j, term.a * x[term.i]});
    }
    return entries;
  }

  Triplets jacobian(std::span<const double> x) const {
    Triplets entries;
    for (Index row = 0; row < count(g); ++row) {
      for (const Triplet& entry : gradient(g[row], row, x)) entries.push_back(entry);
    }
    return entries;
  }

  Triplets hessian(double obj_factor, std::span<const double> lambda) const {
    Triplets entries;
    // Row −1 stands for the objective, whose entries therefore come first.
    for (Index row = -1; row < count(g); ++row) {
      const double weight = row < 0 ? obj_factor : lambda[row];
      for (const Term& term : row < 0 ? f : g[row]) {
        // Linear terms have no second derivative. A product gives one entry, in whichever triangle
        // its indices name: {3, 1, 2} lands at (1, 2), {1, 3, 2} at (3, 2). The square 5·x₀² gives
        // 10·`obj_factor`.
        if (term.j)
          entries.push_back({term.i, *term.j, (term.i == term.j ? 2 : 1) * term.a * weight});
      }
    }
    return entries;
  }

  bool answer(const std::string& name, const Triplets& entries, const TripletRequest& request) {
    const auto* structure = std::get_if<StructureRequest>(&request);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (structure != nullptr) {
        structure->i_row[k] = entries[k].row + index_base(style);
        structure->j_col[k] = entries[k].col + index_base(style);
      } else {
        std::get<ValuesRequest>(request).values[k] = entries[k].value;
      }
    }
    return serve(structure != nullptr ? name + " structure" : name);
  }

  bool serve(const std::string& name) {
    // Counted before the check, so refused requests show up too.
    ++requests[name];
    return !refused.contains(name);
  }
};

/// A badly scaled problem that has every kind of variable and row, and starts at a KKT point with
/// its multipliers: x₀ is at its lower bound, x₁ fixed, x₂ free and x₃ at its upper bound; row 0 is
/// a range at its lower end, row 1 an equality, row 2 free and row 3 at its upper bound.
inline std::shared_ptr<QuadraticTnlp> mixed_problem() {
  constexpr double kInf = base::kInfinity;
  auto problem = std::make_shared<QuadraticTnlp>();
  problem->f = {{5, 0, 0}, {3, 1, 2}, {1, 3, 2}, {-10, 0}, {188, 2}, {-1015, 3}};
  problem->g = {{{200, 0, 2}, {1, 1}},
                {{150, 0, 0}, {2, 3, 1}, {2, 2}},
                {{1, 2, 3}},
                {{250, 3, 3}, {1, 0, 1}}};
  // The active bounds are the row values at the start: 600 + 2 = 602, 150 + 8 + 6 = 164 and 1000 +
  // 2 = 1002.
  problem->bounds = {
      {1, 2, -kInf, -5}, {4, 2, 1e19, 2}, {602, 164, -1e19, -kInf}, {900, 164, kInf, 1002}};
  // For x₀ the objective's gradient is 10 − 10 = 0 and the rows add −600 + 600 + 2 = 2, which the
  // lower bound's multiplier 2 balances. A changed coefficient needs new bounds and multipliers.
  problem->start = {{1, 2, 3, 2}, {2, 0, 0, 0}, {0, 0, 0, 4}, {-1, 2, 0, 1}};
  return problem;
}

}  // namespace tarsel::testing
