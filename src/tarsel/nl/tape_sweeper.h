#pragma once

#include <span>
#include <vector>

#include "tarsel/nl/hessian_sweep.h"
#include "tarsel/nl/tape_rules.h"
#include "tarsel/nl/univariate_sweep.h"

namespace tarsel::nl {

/// Functions that are evaluated together, each of them a sum of consecutive tapes. Within a group
/// the tapes are numbered from `first_tape`.
struct FunctionGroup {
  std::size_t first_tape = 0;
  std::vector<std::size_t> starts{0};  ///< The first tape of each function, and the end.
  UnivariateTapes univariate;

  [[nodiscard]] std::size_t size() const { return starts.size() - 1; }
  [[nodiscard]] std::size_t tape_count() const { return starts.back(); }
};

/// Evaluates and differentiates groups of functions, summing tape by tape in their order. What the
/// univariate sweep does not settle gets a forward and a reverse sweep of its own. The workspaces
/// stop growing after the first evaluations; they serve one thread at a time.
class TapeSweeper {
 public:
  TapeSweeper(const TapeSet& set, std::size_t longest_tape) : set_(&set), slots_(longest_tape) {}

  double eval_tape(std::size_t tape, std::span<const double> x);

  /// Writes the value of each function.
  void evaluate(const FunctionGroup& group, std::span<const double> x, std::span<double> values);

  /// Adds the derivative by each variable at the position that its instruction names.
  void add_gradients(const FunctionGroup& group, std::span<const double> x,
                     std::span<double> gradient);

  /// Adds each function's Hessian, times its weight, to the entries of the coloured pattern. A
  /// function of weight zero adds nothing, not even NaN.
  void add_hessians(const FunctionGroup& group, std::span<const double> x,
                    std::span<const double> weights, const HessianColoring& coloring,
                    std::span<double> entries);

 private:
  TapeRun run_of(const FunctionGroup& group, std::size_t tape, std::span<const double> x) {
    return {set_->tapes[group.first_tape + tape], slots_.data(), set_->calls.data(), x.data()};
  }

  const TapeSet* set_;
  std::vector<SlotState> slots_;
  UnivariateSweep univariate_;
  HessianSweep hessian_sweep_;
};

}  // namespace tarsel::nl
