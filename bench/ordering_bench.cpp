// Times each ordering on graphs that expose quadratic loops and deep recursion, and reports the
// size of the factor that it leads to.

#include <benchmark/benchmark.h>

#include <string>

#include "orvex/ordering/amf.h"
#include "orvex/ordering/compressed_dissection.h"
#include "orvex/ordering/cover_dissection.h"
#include "orvex/ordering/flow_dissection.h"
#include "support/graph_samples.h"

namespace orvex::ordering {
namespace {

struct Method {
  const char* name;
  Permutation (*order)(const CscPatternView&);
};

constexpr Method kMethods[] = {
    {"minimum_degree", [](const CscPatternView& graph) { return amd_order(graph)->perm; }},
    {"minimum_fill", [](const CscPatternView& graph) { return amf_order(graph)->perm; }},
    {"cover_dissection", [](const CscPatternView& graph) { return metis_order(graph)->perm; }},
    {"compressed_dissection",
     [](const CscPatternView& graph) { return scotch_order(graph)->perm; }},
    {"flow_dissection", [](const CscPatternView& graph) { return kahip_order(graph)->perm; }},
};

// The graph is given as a function, so that a graph of a million vertices is built only when its
// benchmark runs.
struct Sample {
  const char* name;
  samples::SampleGraph (*build)();
};

// A path punishes recursion that follows a chain, and a star punishes work that is quadratic in
// the degree of its hub. The 4×4 grid shows the fixed cost of a call.
constexpr Sample kSamples[] = {
    {"path_1M", [] { return samples::path(1'000'000); }},
    {"star_1M", [] { return samples::star(1'000'000); }},
    {"grid_1000x1000", [] { return samples::grid(1000, 1000); }},
    {"grid_40x40x40", [] { return samples::grid(40, 40, 40); }},
    {"bricks_40x40x40", [] { return samples::brick_mesh(40); }},
    {"grid_4x4", [] { return samples::grid(4, 4); }},
};

void order(benchmark::State& state, Method method, Sample sample) {
  const samples::SampleGraph graph = sample.build();
  // The pattern is a view of the graph, which therefore has to stay alive through the loop.
  const CscPatternView pattern = graph.view();
  Permutation perm;
  for (auto _ : state) perm = method.order(pattern);
  // The last permutation outlives the loop, so the factor entries are counted outside the measured
  // time. A fast ordering with a large factor shows up here.
  state.counters["nnz(L)"] = static_cast<double>(samples::factor_nonzeros(graph, perm));
}

// Registers 6 graphs × 5 methods = 30 benchmarks before main starts, with names such as
// star_1M/minimum_fill. The outer loop runs over the graphs, which keeps the methods for one graph
// next to each other.
[[maybe_unused]] const bool kRegistered = [] {
  for (const Sample& sample : kSamples) {
    for (const Method& method : kMethods) {
      const std::string name = std::string(sample.name) + "/" + method.name;
      benchmark::RegisterBenchmark(name.c_str(), order, method, sample)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace orvex::ordering
