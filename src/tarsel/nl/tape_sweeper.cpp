/*
 * Evaluates sums of tapes and adds up their gradients and weighted Hessians. Each request first
 * runs the univariate sweep over the whole group; a finite entry there settles its tape, and any
 * other tape is swept on its own. Such a tape needs a forward sweep first, which fills the slots
 * that the reverse or Hessian sweep then reads. All tapes share one slot workspace, so a tape's
 * sweeps must be complete before the next tape begins.
 */
#include "tarsel/nl/tape_sweeper.h"

#include <algorithm>
#include <cmath>

namespace tarsel::nl {
namespace {

/// Computes every slot's value, clears its adjoint and returns the result.
[[gnu::always_inline]] inline double forward_sweep(const TapeRun& run) {
  SlotState* slot = run.slots;
  double value = 0.0;
  for (const TapeInstr& step : run.tape) {
    // Operands precede their users, so the slots that this step reads are already filled.
    value = value_of(step, run);
    *slot++ = {value, 0.0};
  }
  return value;
}

/// Passes the adjoint of one slot on to its operands.
struct AdjointStep {
  static constexpr Derivatives kOrder = Derivatives::First;

  SlotState* slots;
  double* gradient;
  double adjoint;

  // The word b names the place in the gradient, which need not equal the variable's index in a.
  void variable(const TapeInstr& step) const { gradient[step.b] += adjoint; }
  void first(Slot a, double partial) const { slots[a].adjoint += adjoint * partial; }
  void second(Slot, Slot, double) const {}
};

void reverse_sweep(const TapeRun& run, double* gradient) {
  // The result's derivative by itself is 1. The other adjoints must be zero here, as the forward
  // sweep leaves them.
  run.slots[run.length() - 1].adjoint = 1.0;
  for (Slot k = run.length(); k-- > 0;) {
    const double adjoint = run.slots[k].adjoint;
    // Going backwards, all users of slot k have added their share by now, so its adjoint is
    // complete. A zero adjoint is skipped not just for speed: multiplied by an infinite slope it
    // would give NaN.
    if (adjoint != 0.0) differentiate(k, run, AdjointStep{run.slots, gradient, adjoint});
  }
}

}  // namespace

void TapeSweeper::evaluate(const FunctionGroup& group, std::span<const double> x,
                           std::span<double> values) {
  const auto known = univariate_.evaluate(group.univariate, x, Derivatives::None);
  for (std::size_t i = 0; i < group.size(); ++i) {
    double sum = 0.0;
    for (std::size_t t = group.starts[i]; t < group.starts[i + 1]; ++t) {
      // The NaN of a tape outside the families fails this test, and so does an overflow or domain
      // error within one, which is then computed again here.
      sum += std::isfinite(known[t]) ? known[t] : forward_sweep(run_of(group, t, x));
    }
    values[i] = sum;
  }
}

double TapeSweeper::eval_tape(std::size_t tape, std::span<const double> x) {
  return forward_sweep({set_->tapes[tape], slots_.data(), set_->calls.data(), x.data()});
}

void TapeSweeper::add_gradients(const FunctionGroup& group, std::span<const double> x,
                                std::span<double> gradient) {
  const auto known = univariate_.evaluate(group.univariate, x, Derivatives::First);
  for (std::size_t t = 0; t < group.tape_count(); ++t) {
    if (std::isfinite(known[t])) {
      const Index position = group.univariate.gradient_positions[t];
      // A tape of constants has no position, and its derivative is zero.
      if (position != kNoPosition) gradient[position] += known[t];
      continue;
    }
    const TapeRun run = run_of(group, t, x);
    forward_sweep(run);
    reverse_sweep(run, gradient.data());
  }
}

void TapeSweeper::add_hessians(const FunctionGroup& group, std::span<const double> x,
                               std::span<const double> weights, const HessianColoring& coloring,
                               std::span<double> entries) {
  if (std::ranges::all_of(weights, [](double weight) { return weight == 0.0; })) return;
  const auto known = univariate_.evaluate(group.univariate, x, Derivatives::Second);
  for (std::size_t i = 0; i < group.size(); ++i) {
    // Skipping is more than a saving, because zero times an infinite or NaN derivative would spoil
    // the entries.
    if (weights[i] == 0.0) continue;
    for (std::size_t t = group.starts[i]; t < group.starts[i + 1]; ++t) {
      if (std::isfinite(known[t])) {
        const Index entry = group.univariate.hessian_entries[t];
        // A tape of one variable has a single second derivative, which lies on the diagonal. With
        // weight 2 and derivative 3, that entry grows by 6.
        if (entry != kNoPosition && known[t] != 0.0) entries[entry] += weights[i] * known[t];
      } else if (const auto colors = coloring.summand_colors[group.first_tape + t];
                 !colors.empty()) {
        const TapeRun run = run_of(group, t, x);
        forward_sweep(run);
        hessian_sweep_.add_hessian(run, colors, {coloring, weights[i], entries});
      }
    }
  }
}

}  // namespace tarsel::nl
