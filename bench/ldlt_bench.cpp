// The LDLᵀ solver on generated matrices, from a tiny KKT system to half a million unknowns.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "orvex/numeric/ldlt_solver.h"
#include "orvex/symbolic/analysis.h"
#include "support/symmetric_matrices.h"

namespace orvex {
namespace {

using namespace testing;

void analyse(benchmark::State& state, const CscMatrix& matrix) {
  for (auto _ : state) {
    auto symbolic = symbolic_factorize_with_method(matrix, {}, OrderingMethod::Auto);
    benchmark::DoNotOptimize(symbolic);
  }
}

void refactor(benchmark::State& state, const CscMatrix& matrix, bool parallel) {
  LdltSolver solver({.parallel = parallel});
  // Factoring once before the loop keeps the one-off work of a new solver out of the timing.
  solver.factor(matrix);
  for (auto _ : state) solver.factor(matrix);
  state.counters["factor_nnz"] = static_cast<double>(solver.factor_summary().value().factor_nnz);
}

void solve(benchmark::State& state, const CscMatrix& matrix) {
  LdltSolver solver;
  solver.factor(matrix);
  const std::vector<double> b = Random().vector(matrix.n());
  std::vector<double> x;
  for (auto _ : state) {
    // The solve replaces its right-hand side by the solution, so each round starts again from b.
    // The copy is part of the measured time.
    x = b;
    solver.solve(x).value();
  }
}

void from_scratch(benchmark::State& state, const CscMatrix& matrix) {
  const std::vector<double> b = Random().vector(matrix.n());
  std::vector<double> x;
  for (auto _ : state) {
    x = b;
    // A new solver in each round has nothing to reuse from the round before.
    LdltSolver solver;
    solver.factor(matrix);
    solver.solve_refined(matrix, x).value();
  }
}

using Stage = std::function<void(benchmark::State&, const CscMatrix&)>;

bool register_benchmarks() {
  const std::pair<std::string, Stage> stages[] = {
      {"analyse", analyse},
      {"refactor", [](auto& state, const auto& matrix) { refactor(state, matrix, false); }},
      {"parallel_refactor", [](auto& state, const auto& matrix) { refactor(state, matrix, true); }},
      {"solve", solve},
      {"from_scratch", from_scratch}};
  // The matrices are given as functions, so that none is built before its benchmark runs. The
  // numbers in the names match three unknowns per grid point: 200·200·3 is 120,000.
  const std::pair<std::string, Sample (*)()> matrices[] = {
      {"kkt_8", [] { return random_kkt(5, 3, 2); }},
      {"kkt_24", [] { return control_kkt({8}); }},
      {"chain_600k", [] { return control_kkt({200'000}); }},
      {"grid2d_120k",
       [] {
         return control_kkt({200, 200});
       }},
      {"grid3d_24k",
       [] {
         return control_kkt({20, 20, 20});
       }},
      {"dense_1500", [] { return dense_indefinite(1500); }}};
  for (const auto& stage : stages) {
    for (const auto& matrix : matrices) {
      // Capturing by value copies both pairs, which is needed because the two arrays end with this
      // function and the benchmarks run later. The temporary sample lives until the stage returns,
      // so the reference to its matrix stays valid.
      const auto run = [=](benchmark::State& state) {
        stage.second(state, matrix.second().matrix);
      };
      // Wall time is the measure because the CPU time of the main thread would leave out work done
      // on other threads.
      benchmark::RegisterBenchmark(("ldlt/" + stage.first + "/" + matrix.first).c_str(), run)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  return true;
}

// Initializing this constant registers the benchmarks before main starts.
[[maybe_unused]] const bool kRegistered = register_benchmarks();

}  // namespace
}  // namespace orvex
