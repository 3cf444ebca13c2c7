// Times reading and differentiating .nl models of three typical shapes, and a batch of tiny solves.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "support/nl_text.h"
#include "tarsel/batch/batch.h"

namespace tarsel {
namespace {

using testing::joined;

constexpr int kVariables = 10'000;

// The sum operator is followed by its operand count, so terms must equal the number of expressions
// in summands.
std::string minimize_sum(int terms, const std::string& summands) {
  return testing::nl_text(kVariables, 0, base::format("O0 0;o54;{};{}", terms, summands));
}

/// Σ (xᵢ + ½)⁴: one family of summands in one variable.
std::string separable() {
  // Operators come before their operands: for i = 3 the text is o5;o0;v3;n0.5;n4; and reads as (x₃
  // + 0.5) to the power 4.
  const auto term = [](int i) { return base::format("o5;o0;v{};n0.5;n4;", i); };
  return minimize_sum(kVariables, joined(kVariables, term));
}

/// Σ (Σ sin xⱼ)² over windows of eight variables: a banded Hessian of fifteen colours.
std::string banded() {
  constexpr int kWindow = 8;
  const auto term = [&](int i) {
    const auto sine = [&](int j) { return base::format("o41;v{};", i + j); };
    return base::format("o82;o54;{};{}", kWindow, joined(kWindow, sine));
  };
  // The last window starts at 9991 and reaches v9998, which is still a declared variable. Two
  // variables share a window when they are at most 7 apart, hence 2·7 + 1 = 15 colours.
  return minimize_sum(kVariables - kWindow, joined(kVariables - kWindow, term));
}

/// xᵢ·xᵢ₊₁ + xᵢ as constraints: many short rows.
std::string chained_rows() {
  const auto row = [](int i) { return base::format("C{0};o2;v{0};v{1};J{0} 1;{0} 1;", i, i + 1); };
  // Row i also uses variable i + 1, so there is one row fewer than there are variables.
  return testing::nl_text(kVariables, kVariables - 1, joined(kVariables - 1, row));
}

void read_model(benchmark::State& state, std::string (*make_text)()) {
  const std::string text = make_text();
  for (auto _ : state) benchmark::DoNotOptimize(testing::try_nl_model(text));
  state.SetBytesProcessed(state.iterations() * std::ssize(text));
}

void evaluate_model(benchmark::State& state, std::string (*make_text)()) {
  // The text is parsed once, ahead of the loop, so only the evaluation is timed.
  nl::NlModel model = testing::try_nl_model(make_text()).value();
  const std::vector<double> x(kVariables, 0.3);
  for (auto _ : state) benchmark::DoNotOptimize(testing::NlEvaluation(model, x));
}

void solve_tiny_batch(benchmark::State& state) {
  constexpr int kInstances = 1000;
  const nl::NlModel model = testing::hs071_model();
  auto options = std::make_shared<OptionsList>();
  options->set_integer_value("print_level", 0).value();
  for (auto _ : state) {
    // solve_batch consumes the vector, so it is filled anew in each round, within the measured
    // time.
    std::vector<BatchInstance> instances;
    for (int i = 0; i < kInstances; ++i) {
      // Each instance makes its own copy of the model when its function is called. The lambda
      // refers to the local model, which outlives the batch, while the options object is shared by
      // all instances.
      instances.push_back({[&] { return std::make_shared<nl::NlModel>(model); }, options});
    }
    benchmark::DoNotOptimize(solve_batch(std::move(instances), {.parallel = state.range(0) != 0}));
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

BENCHMARK_CAPTURE(read_model, separable, separable);
BENCHMARK_CAPTURE(read_model, banded, banded);
BENCHMARK_CAPTURE(read_model, chained_rows, chained_rows);
BENCHMARK_CAPTURE(evaluate_model, separable, separable);
BENCHMARK_CAPTURE(evaluate_model, banded, banded);
BENCHMARK_CAPTURE(evaluate_model, chained_rows, chained_rows);
// The argument 0 solves serially and 1 in parallel. Wall time makes the two comparable.
BENCHMARK(solve_tiny_batch)->ArgName("parallel")->DenseRange(0, 1)->UseRealTime();

}  // namespace
}  // namespace tarsel
