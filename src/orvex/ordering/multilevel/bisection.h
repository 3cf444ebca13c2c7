#pragma once

#include <cstdint>

#include "orvex/ordering/multilevel/cut_refinement.h"
#include "orvex/ordering/multilevel/labels.h"
#include "orvex/ordering/multilevel/rng.h"

namespace orvex::ordering {

/// Multilevel bisection: coarsens the graph, keeps the best of several bisections of the coarsest
/// level, and refines that at every level on the way back.
class Bisector {
 public:
  struct Settings {
    double match_ratio = 0.85;  ///< See `coarsen_once`.
    Index coarsen_to;
    Index tries;
    Index passes;
    double imbalance;
    Movable while_uncoarsening = Movable::All;
  };

  /// Summed over all bisections.
  struct Counts {
    std::uint32_t bisections = 0;
    std::uint32_t levels = 0;
    std::uint32_t two_hop_passes = 0;
    std::uint32_t fm_passes = 0;  ///< The passes allowed, not those run.
  };

  Bisector(const Settings& settings, std::uint64_t seed) : settings_(settings), rng_(seed) {}

  /// Splits a graph with at least one vertex into `kLeft` and `kRight`.
  [[nodiscard]] Labels bisect(const Graph& graph);

  [[nodiscard]] const Counts& counts() const { return counts_; }

 private:
  Labels bisect_coarsest(const Graph& graph);
  Weight refine(const Graph& graph, Labels& labels, Movable movable);

  Settings settings_;
  Rng rng_;
  Counts counts_;
};

}  // namespace orvex::ordering
