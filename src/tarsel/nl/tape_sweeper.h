#pragma once

#include <span>
#include <vector>

#include "tarsel/nl/hessian_coloring.h"
#include "tarsel/nl/tape_rules.h"

namespace tarsel::nl {

/// Evaluates and differentiates sums of tapes. It owns the workspaces of the sweeps, which stop
/// growing after the first evaluation, and serves one thread at a time.
class TapeSweeper {
 public:
  TapeSweeper(const TapeSet& set, std::size_t longest_tape) : set_(&set), slots_(longest_tape) {}

  /// The sum of the tapes' values, from left to right.
  double sum_values(TapeRange range, std::span<const double> x);

  /// Adds the tapes' gradients, by one forward and one reverse sweep each. The derivative by a
  /// variable goes to the position that its instruction names.
  void add_gradients(TapeRange range, std::span<const double> x, std::span<double> gradient);

  /// Adds `weight` times the tapes' Hessians to the entries of the coloured pattern, by
  /// forward-over-reverse sweeps along the colours of each tape.
  void add_hessians(TapeRange range, std::span<const double> x, double weight,
                    const HessianColoring& coloring, std::span<double> entries);

 private:
  const TapeSet* set_;
  std::vector<SlotState> slots_;
  std::vector<double> lanes_;
};

}  // namespace tarsel::nl
