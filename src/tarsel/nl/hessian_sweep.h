#pragma once

#include <span>
#include <vector>

#include "tarsel/nl/hessian_coloring.h"
#include "tarsel/nl/tape_rules.h"

namespace tarsel::nl {

/// Two numbers that the processor treats as one.
using Pair [[gnu::vector_size(2 * sizeof(double))]] = double;

/// The sum that Hessians are added to: `weight` times each goes into the entries of the pattern.
struct HessianSum {
  const HessianColoring& coloring;
  double weight;
  std::span<double> entries;
};

/// Forward-over-reverse differentiation: a tape's Hessian from its products with the indicator
/// vectors of colours. One sweep carries several of these directions side by side, in lanes.
class HessianSweep {
 public:
  /// `run` holds the values of a forward sweep, and `colors` those of the tape's variables.
  void add_hessian(const TapeRun& run, std::span<const Color> colors, const HessianSum& sum);

 private:
  template <std::size_t kPairs>
  void hessian_vector_sweep(const TapeRun& run, std::span<const Color> colors,
                            const HessianSum& sum);

  std::vector<Pair> lanes_;
  std::vector<Index> lane_numbers_;  ///< By colour: 1 + its lane in this sweep, or else 0.
};

}  // namespace tarsel::nl
