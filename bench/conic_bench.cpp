/*
 * Times whole conic solves on random banded programs built from copies of one cone. conic_solve
 * has banded_problem make the program outside the timed loop and then solves that same program in
 * every round. The status becomes the label and the iteration count a counter, so that a time can
 * be read against the work behind it.
 */
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "tarsel/convex/cones/composite_cone.h"
#include "tarsel/convex/conic_drivers.h"

namespace tarsel::convex {
namespace {

constexpr std::size_t kBandwidth = 8;

/// A banded program in n variables. It has a solution because both it and its dual are strictly
/// feasible, with s = z = e.
ConvexProblem banded_problem(const std::vector<ConeSpec>& cones, std::size_t n) {
  const CompositeCone cone = has_nonsymmetric_cone(cones) ? CompositeCone::nonsym_cones(cones)
                                                          : CompositeCone::from_specs(cones);
  ConvexProblem problem{.c = std::vector<double>(n), .h = cone.identity(), .n = n};
  std::mt19937 random(1);
  std::uniform_real_distribution entry(-1.0, 1.0);
  for (std::size_t row = 0; row < problem.m_ineq(); ++row) {
    // Integer division slides the band from column 0 to column n − 8, so n must be at least
    // kBandwidth. With 30 rows and n = 10, row 29 starts at 29·3/30 = 2 and ends at column 9.
    const std::size_t first = row * (n - kBandwidth + 1) / problem.m_ineq();
    for (std::size_t col = first; col < first + kBandwidth; ++col) {
      problem.G.push_back({row, col, entry(random)});
    }
  }
  // Setting c = −Gᵀh makes x = 0 with s = z = e feasible on both sides, so G and h must be
  // complete by now.
  transposed_triplet_matvec(problem.G, problem.h, problem.c);
  scale(-1.0, problem.c);
  return problem;
}

/// The argument is the number of copies of the cone.
void conic_solve(benchmark::State& state, ConeSpec spec) {
  const std::vector<ConeSpec> cones(static_cast<std::size_t>(state.range(0)), spec);
  const ConvexProblem problem = banded_problem(cones, total_rows(cones) / 3);
  for ([[maybe_unused]] auto round : state) {
    const ConvexResult result = solve_conic(problem, cones, {});
    state.SetLabel(std::string(result_name(result.status)));
    state.counters["iterations"] = static_cast<double>(result.iters);
  }
}

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(conic_solve, nonnegative, ConeSpec::nonneg(20))->Apply(sizes);
BENCHMARK_CAPTURE(conic_solve, second_order, ConeSpec::soc(10))->Apply(sizes);
BENCHMARK_CAPTURE(conic_solve, semidefinite, ConeSpec::psd(6))->Apply(sizes);
BENCHMARK_CAPTURE(conic_solve, exponential, ConeSpec::exp())->Apply(sizes);

}  // namespace
}  // namespace tarsel::convex
