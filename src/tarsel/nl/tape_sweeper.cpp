#include "tarsel/nl/tape_sweeper.h"

#include <algorithm>
#include <array>

namespace tarsel::nl {
namespace {

/// Computes every slot's value, clears its adjoint and returns the result.
[[gnu::always_inline]] inline double forward_sweep(Tape tape, SweepInputs in, SlotState* slots) {
  double value = 0.0;
  for (std::size_t k = 0; k < tape.size(); ++k) {
    value = value_of(tape[k], in);
    slots[k] = {value, 0.0};
  }
  return value;
}

/// Passes the adjoint of one slot on to its operands.
struct AdjointStep {
  static constexpr Derivatives kOrder = Derivatives::First;

  SlotState* slots;
  double* gradient;
  double adjoint;

  void variable(const TapeInstr& step) const { gradient[step.b] += adjoint; }
  void first(Slot a, double partial) const { slots[a].adjoint += adjoint * partial; }
  void second(Slot, Slot, double) const {}
};

void reverse_sweep(Tape tape, SweepInputs in, SlotState* slots, double* gradient) {
  slots[tape.size() - 1].adjoint = 1.0;
  for (auto k = static_cast<Slot>(tape.size()); k-- > 0;) {
    AdjointStep step{slots, gradient, slots[k].adjoint};
    if (step.adjoint != 0.0) differentiate(k, in, step);
  }
}

/// One number for each of the directions that a second-order sweep carries side by side.
template <int kWidth>
using Lanes = std::array<double, kWidth>;

constexpr int kMostLanes = 8;

/// The derivatives of a slot's value and of its adjoint along each direction.
template <int kWidth>
struct SlotLanes {
  Lanes<kWidth> tangent;
  Lanes<kWidth> second_adjoint;
};

template <std::size_t kWidth>
void add_multiple(std::array<double, kWidth>& sum, double factor, std::array<double, kWidth> term) {
  for (std::size_t lane = 0; lane < kWidth; ++lane) sum[lane] += factor * term[lane];
}

/// Where the products of one sweep belong. Lane i has the direction of `colors[i]`; lanes beyond
/// the colours stay zero.
struct HessianTarget {
  const HessianColoring& coloring;
  std::span<const Color> colors;
  double weight;
  double* entries;

  /// Takes one contribution to a row of the products.
  void add(Index row, const double* products) const {
    const auto decode = coloring.decode[row];
    auto next = decode.begin();
    for (std::size_t lane = 0; lane < colors.size() && next != decode.end(); ++lane) {
      if (next->color < colors[lane]) {
        next = std::ranges::lower_bound(next, decode.end(), colors[lane], {}, &ColoredEntry::color);
        if (next == decode.end()) return;
      }
      // A colour that the row lacks meets it above the diagonal, or not at all.
      if (next->color != colors[lane]) continue;
      if (products[lane] != 0.0) entries[next->entry] += weight * products[lane];
      ++next;
    }
  }
};

/// Forms the tangent of one slot from those of its operands.
template <int kWidth>
struct TangentStep {
  static constexpr Derivatives kOrder = Derivatives::First;

  const SlotLanes<kWidth>* lanes;
  const Color* variable_colors;
  const std::array<double, kWidth>* lane_colors;
  Lanes<kWidth> tangent;

  void variable(const TapeInstr& step) {
    const auto color = static_cast<double>(variable_colors[step.a]);
    for (int lane = 0; lane < kWidth; ++lane) tangent[lane] = (*lane_colors)[lane] == color ? 1 : 0;
  }
  void first(Slot a, double partial) { add_multiple(tangent, partial, lanes[a].tangent); }
  void second(Slot, Slot, double) const {}
};

/// Passes the adjoint of one slot, and its derivatives along the directions, on to its operands.
template <int kWidth>
struct SecondAdjointStep {
  static constexpr Derivatives kOrder = Derivatives::Second;

  SlotState* slots;
  SlotLanes<kWidth>* lanes;
  const HessianTarget* target;
  double adjoint;
  const Lanes<kWidth>* second_adjoint;

  [[nodiscard]] bool is_idle() const {
    return adjoint == 0.0 && *second_adjoint == Lanes<kWidth>{};
  }
  void variable(const TapeInstr& step) const { target->add(step.a, second_adjoint->data()); }
  void first(Slot a, double partial) const {
    slots[a].adjoint += adjoint * partial;
    add_multiple(lanes[a].second_adjoint, partial, *second_adjoint);
  }
  void second(Slot a, Slot b, double partial) const {
    add_multiple(lanes[a].second_adjoint, adjoint * partial, lanes[b].tangent);
  }
};

/// Multiplies the tape's Hessian with the directions of up to `kWidth` colours at once.
template <int kWidth>
void hessian_vector_sweep(Tape tape, SweepInputs in, SlotState* slots, std::vector<double>& storage,
                          const HessianTarget& target) {
  const auto length = static_cast<Slot>(tape.size());
  if (storage.size() < tape.size() * 2 * kWidth) storage.resize(tape.size() * 2 * kWidth);
  auto* lanes = reinterpret_cast<SlotLanes<kWidth>*>(storage.data());
  Lanes<kWidth> lane_colors;
  for (std::size_t lane = 0; lane < kWidth; ++lane) {
    lane_colors[lane] = lane < target.colors.size() ? target.colors[lane] : base::kNaN;
  }

  for (Slot k = 0; k < length; ++k) {
    TangentStep<kWidth> step{lanes, target.coloring.colors.data(), &lane_colors};
    step.tangent.fill(-0.0);  // Adding to −0 changes no number, so the first addition is free.
    differentiate(k, in, step);
    lanes[k] = {step.tangent, {}};
    slots[k].adjoint = 0.0;
  }
  slots[length - 1].adjoint = 1.0;
  for (Slot k = length; k-- > 0;) {
    SecondAdjointStep<kWidth> step{slots, lanes, &target, slots[k].adjoint,
                                   &lanes[k].second_adjoint};
    if (!step.is_idle()) differentiate(k, in, step);
  }
}

}  // namespace

double TapeSweeper::sum_values(TapeRange range, std::span<const double> x) {
  double sum = 0.0;
  for (std::size_t t = range.first; t < range.last; ++t) {
    const Tape tape = set_->tapes[t];
    const SweepInputs in{tape.data(), slots_.data(), set_->calls.data(), x.data()};
    sum += forward_sweep(tape, in, slots_.data());
  }
  return sum;
}

void TapeSweeper::add_gradients(TapeRange range, std::span<const double> x,
                                std::span<double> gradient) {
  for (std::size_t t = range.first; t < range.last; ++t) {
    const Tape tape = set_->tapes[t];
    const SweepInputs in{tape.data(), slots_.data(), set_->calls.data(), x.data()};
    forward_sweep(tape, in, slots_.data());
    reverse_sweep(tape, in, slots_.data(), gradient.data());
  }
}

void TapeSweeper::add_hessians(TapeRange range, std::span<const double> x, double weight,
                               const HessianColoring& coloring, std::span<double> entries) {
  if (weight == 0.0) return;
  for (std::size_t t = range.first; t < range.last; ++t) {
    std::span<const Color> colors = coloring.summand_colors[t];
    if (colors.empty()) continue;
    const Tape tape = set_->tapes[t];
    const SweepInputs in{tape.data(), slots_.data(), set_->calls.data(), x.data()};
    forward_sweep(tape, in, slots_.data());
    while (!colors.empty()) {
      const std::size_t count = std::min<std::size_t>(colors.size(), kMostLanes);
      const HessianTarget target{coloring, colors.first(count), weight, entries.data()};
      if (count == 1) {
        hessian_vector_sweep<1>(tape, in, slots_.data(), lanes_, target);
      } else if (count == 2) {
        hessian_vector_sweep<2>(tape, in, slots_.data(), lanes_, target);
      } else if (count <= 4) {
        hessian_vector_sweep<4>(tape, in, slots_.data(), lanes_, target);
      } else {
        hessian_vector_sweep<kMostLanes>(tape, in, slots_.data(), lanes_, target);
      }
      colors = colors.subspan(count);
    }
  }
}

}  // namespace tarsel::nl
