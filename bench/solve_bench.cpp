/*
 * Times complete solves of a discretized control problem whose callbacks are so cheap that the
 * solver itself dominates. ControlProblem supplies the sizes, bounds, start, values and
 * derivatives, and sends its sparse matrices through TripletWriter, which answers both structure
 * and value requests with one sequence of calls. The problem holds nothing but its number of
 * steps, so one object serves all passes, while each pass makes a new application.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <variant>

#include "tarsel/application/voziz_application.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel {
namespace {

using Values = std::span<const double>;

/// Answers a request for a sparse matrix, one entry after another.
class TripletWriter {
 public:
  explicit TripletWriter(const TripletRequest& request) : request_(request) {}

  // The entry's place is the number of calls before it, so a callback must add its entries in the
  // same order for the structure as for the values.
  void add(Index row, Index column, double value) {
    if (const auto* structure = std::get_if<StructureRequest>(&request_)) {
      structure->i_row[next_] = row;
      structure->j_col[next_] = column;
    } else {
      std::get<ValuesRequest>(request_).values[next_] = value;
    }
    ++next_;
  }

 private:
  const TripletRequest& request_;
  std::size_t next_ = 0;
};

/// Steers yₖ = yₖ₋₁ + h·(uₖ − yₖ³) from y₋₁ = 0 towards 1 with controls |uₖ| ≤ 1.2, minimizing
/// Σ (yₖ − 1)² + w·uₖ². The variables are (y₀, u₀, y₁, u₁, …); evaluating costs next to nothing.
class ControlProblem final : public TNLP {
 public:
  explicit ControlProblem(Index steps) : steps_(steps) {}

  std::optional<NlpInfo> get_nlp_info() override {
    // Each step has two variables and one constraint. A Jacobian row has three entries except the
    // first, which has no predecessor: 2 steps give 4 variables, 2 rows, 5 Jacobian entries and 4
    // Hessian entries.
    return NlpInfo{2 * steps_, steps_, 3 * steps_ - 1, 2 * steps_};
  }

  bool get_bounds_info(const BoundsBuffers& bounds) override {
    for (Index i = 0; i < 2 * steps_; ++i) {
      bounds.x_u[i] = i % 2 == 0 ? kUnbounded : kLargestControl;
      bounds.x_l[i] = -bounds.x_u[i];
    }
    // Equal bounds of zero turn each row into an equation.
    std::ranges::fill(bounds.g_l, 0.0);
    std::ranges::fill(bounds.g_u, 0.0);
    return true;
  }

  bool get_starting_point(const StartingPointBuffers& start) override {
    // At zero every constraint holds exactly, and the objective equals the number of steps.
    std::ranges::fill(start.x, 0.0);
    return true;
  }

  std::optional<double> eval_f(Values x, bool) override {
    double sum = 0.0;
    for (Index k = 0; k < steps_; ++k) {
      sum += (y(x, k) - 1) * (y(x, k) - 1) + kWeight * u(x, k) * u(x, k);
    }
    return sum;
  }

  bool eval_grad_f(Values x, bool, std::span<double> gradient) override {
    for (Index k = 0; k < steps_; ++k) {
      gradient[2 * k] = 2 * (y(x, k) - 1);
      gradient[2 * k + 1] = 2 * kWeight * u(x, k);
    }
    return true;
  }

  bool eval_g(Values x, bool, std::span<double> g) override {
    for (Index k = 0; k < steps_; ++k) {
      g[k] = y(x, k) - y(x, k - 1) - kStep * (u(x, k) - y(x, k) * y(x, k) * y(x, k));
    }
    return true;
  }

  bool eval_jac_g(Values x, bool, const TripletRequest& request) override {
    TripletWriter jacobian(request);
    for (Index k = 0; k < steps_; ++k) {
      if (k > 0) jacobian.add(k, 2 * k - 2, -1.0);
      // The derivative of yₖ + h·yₖ³. In a structure request x is empty, so y gives 0 and the
      // writer drops the value.
      jacobian.add(k, 2 * k, 1 + 3 * kStep * y(x, k) * y(x, k));
      jacobian.add(k, 2 * k + 1, -kStep);
    }
    return true;
  }

  bool eval_h(Values x, bool, double obj_factor, Values lambda, bool,
              const TripletRequest& request) override {
    TripletWriter hessian(request);
    for (Index k = 0; k < steps_; ++k) {
      // Only the cubic term of a constraint is curved, so the Hessian is diagonal. With yₖ = 1, λₖ
      // = 1 and an objective factor of 1, the entry is 2 + 6·0.5 = 5. The multipliers may be empty
      // and must not be indexed then.
      const double curvature = lambda.empty() ? 0.0 : 6 * kStep * y(x, k) * lambda[k];
      hessian.add(2 * k, 2 * k, 2 * obj_factor + curvature);
      hessian.add(2 * k + 1, 2 * k + 1, 2 * obj_factor * kWeight);
    }
    return true;
  }

  void finalize_solution(const SolutionReport&) override {}

 private:
  static constexpr double kStep = 0.5;
  static constexpr double kWeight = 0.01;
  static constexpr double kLargestControl = 1.2;
  static constexpr double kUnbounded = 1e20;

  // Gives 0 for the state before the first step and for an empty x. u has no such guard, so it may
  // be called only where x has values.
  static double y(Values x, Index k) { return k < 0 || x.empty() ? 0.0 : x[2 * k]; }
  static double u(Values x, Index k) { return x[2 * k + 1]; }

  Index steps_;
};

/// Whole solves in the given number of variables, from making the application to the hand-back.
void solve(benchmark::State& state, const char* hessian) {
  // Two variables make one step, so an argument of 4 means 2 steps.
  const auto problem = std::make_shared<ControlProblem>(static_cast<Index>(state.range(0) / 2));
  for ([[maybe_unused]] auto pass : state) {
    VozizApplication application;
    application.options.set_integer_value("print_level", 0).value();
    application.options.set_string_value("hessian_approximation", hessian).value();
    // An unsolved run is reported as an error, so its time cannot pass for a result.
    if (!is_solved(optimize_tnlp(application, problem))) state.SkipWithError("not solved");
    state.counters["steps"] = application.statistics.iter_count;
  }
}

BENCHMARK_CAPTURE(solve, exact, "exact")
    ->Arg(4)
    ->Arg(200)
    ->Arg(20'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(solve, limited_memory, "limited-memory")
    ->Arg(4)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarsel
