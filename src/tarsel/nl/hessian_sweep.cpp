#include "tarsel/nl/hessian_sweep.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/extrema.h"

namespace tarsel::nl {
namespace {

constexpr std::size_t kMostLanes = 12;
/// Searching a row for one colour takes about as long as passing over this many of its entries.
constexpr std::size_t kEntriesPerSearch = 4;

template <std::size_t kPairs>
using Lanes = std::array<Pair, kPairs>;

/// Only a sweep of many colours gains from a table of their lanes.
template <std::size_t kPairs>
constexpr bool kNumbersLanes = kPairs > 2;

/// The derivatives of a slot's value and of its adjoint along each direction.
template <std::size_t kPairs>
struct SlotLanes {
  Lanes<kPairs> tangent;
  Lanes<kPairs> second_adjoint;
};

template <std::size_t kPairs>
void add_multiple(Lanes<kPairs>& sum, double factor, const Lanes<kPairs>& term) {
  for (std::size_t i = 0; i < kPairs; ++i) sum[i] += factor * term[i];
}

/// Where the products of one sweep belong. Lane i has the direction of `colors[i]`; further lanes
/// stay zero.
struct Decoder {
  std::span<const Color> colors;
  const Index* lane_numbers;
  const HessianSum& sum;

  /// Takes one contribution to a row of the products straight to the entries that it stands for.
  template <std::size_t kPairs>
  [[gnu::always_inline]] void add(Index row, const Lanes<kPairs>& products) const {
    const auto list = sum.coloring.decode[row];
    if (kNumbersLanes<kPairs> && list.size() <= kEntriesPerSearch * colors.size()) {
      add_to_each(list, products);
    } else {
      search_and_add(list, products.data());
    }
  }

  /// An entry whose colour is in no lane receives a zero, which costs less than a branch.
  template <std::size_t kPairs>
  [[gnu::always_inline]] void add_to_each(std::span<const ColoredEntry> list,
                                          const Lanes<kPairs>& products) const {
    Lanes<kPairs> weighted;
    for (std::size_t i = 0; i < kPairs; ++i) {
      weighted[i] = products[i] != 0.0 ? sum.weight * products[i] : Pair{};
    }
    std::array<double, 1 + 2 * kPairs> addends{};
    std::memcpy(&addends[1], weighted.data(), sizeof weighted);
    for (const auto [color, entry] : list) sum.entries[entry] += addends[lane_numbers[color]];
  }

  [[gnu::always_inline]] void search_and_add(std::span<const ColoredEntry> list,
                                             const Pair* products) const {
    const double weight = sum.weight;
    auto next = list.begin();
    for (std::size_t lane = 0; lane < colors.size() && next != list.end(); ++lane) {
      if (next->color < colors[lane]) {
        next =
            std::ranges::lower_bound(next + 1, list.end(), colors[lane], {}, &ColoredEntry::color);
        if (next == list.end()) return;
      }
      // A colour that the list lacks meets the row above the diagonal, or not at all.
      if (next->color != colors[lane]) continue;
      const double product = products[lane / 2][lane % 2];
      if (product != 0.0) sum.entries[next->entry] += weight * product;
      ++next;
    }
  }
};

/// Forms the tangent of one slot from those of its operands.
template <std::size_t kPairs>
struct TangentStep {
  static constexpr Derivatives kOrder = Derivatives::First;

  const SlotLanes<kPairs>* lanes;
  const Color* variable_colors;
  const Lanes<kPairs>* lane_colors;
  Lanes<kPairs>* tangent;

  void variable(const TapeInstr& step) const {
    const auto color = static_cast<double>(variable_colors[step.a]);
    for (std::size_t i = 0; i < kPairs; ++i) {
      (*tangent)[i] = (*lane_colors)[i] == color ? Pair{1.0, 1.0} : Pair{};
    }
  }
  void first(Slot a, double partial) const { add_multiple(*tangent, partial, lanes[a].tangent); }
  void second(Slot, Slot, double) const {}
};

/// Passes the adjoint of one slot, and its derivatives along the directions, on to its operands.
template <std::size_t kPairs>
struct SecondAdjointStep {
  static constexpr Derivatives kOrder = Derivatives::Second;

  SlotState* slots;
  SlotLanes<kPairs>* lanes;
  const Decoder* decoder;
  double adjoint;
  const Lanes<kPairs>* second_adjoint;

  [[nodiscard]] bool is_idle() const {
    const auto is_zero = [](Pair pair) { return pair[0] == 0.0 && pair[1] == 0.0; };
    return adjoint == 0.0 && std::all_of(second_adjoint->begin(), second_adjoint->end(), is_zero);
  }
  void variable(const TapeInstr& step) const { decoder->add(step.a, *second_adjoint); }
  void first(Slot a, double partial) const {
    slots[a].adjoint += adjoint * partial;
    add_multiple(lanes[a].second_adjoint, partial, *second_adjoint);
  }
  void second(Slot a, Slot b, double partial) const {
    add_multiple(lanes[a].second_adjoint, adjoint * partial, lanes[b].tangent);
  }
};

/// The colour of each lane, and NaN for a lane without one.
template <std::size_t kPairs>
Lanes<kPairs> lane_colors_of(std::span<const Color> colors) {
  const auto color = [&](std::size_t lane) {
    return lane < colors.size() ? colors[lane] : base::kNaN;
  };
  Lanes<kPairs> lanes;
  for (std::size_t i = 0; i < kPairs; ++i) lanes[i] = Pair{color(2 * i), color(2 * i + 1)};
  return lanes;
}

}  // namespace

void HessianSweep::add_hessian(const TapeRun& run, std::span<const Color> colors,
                               const HessianSum& sum) {
  while (!colors.empty()) {
    const auto carried = colors.first(std::min(colors.size(), kMostLanes));
    if (carried.size() <= 2) {
      hessian_vector_sweep<1>(run, carried, sum);
    } else if (carried.size() <= 4) {
      hessian_vector_sweep<2>(run, carried, sum);
    } else if (carried.size() <= 8) {
      hessian_vector_sweep<4>(run, carried, sum);
    } else {
      hessian_vector_sweep<kMostLanes / 2>(run, carried, sum);
    }
    colors = colors.subspan(carried.size());
  }
}

template <std::size_t kPairs>
void HessianSweep::hessian_vector_sweep(const TapeRun& run, std::span<const Color> colors,
                                        const HessianSum& sum) {
  if (lanes_.size() < 2 * kPairs * run.tape.size()) lanes_.resize(2 * kPairs * run.tape.size());
  auto* lanes = reinterpret_cast<SlotLanes<kPairs>*>(lanes_.data());
  SlotState* slots = run.slots;

  const Lanes<kPairs> lane_colors = lane_colors_of<kPairs>(colors);
  for (Slot k = 0; k < run.length(); ++k) {
    for (std::size_t i = 0; i < kPairs; ++i) {
      lanes[k].tangent[i] = lanes[k].second_adjoint[i] = Pair{};
    }
    slots[k].adjoint = 0.0;
    differentiate(
        k, run,
        TangentStep<kPairs>{lanes, sum.coloring.colors.data(), &lane_colors, &lanes[k].tangent});
  }

  if constexpr (kNumbersLanes<kPairs>) {
    lane_numbers_.resize(sum.coloring.n_colors);
    Index number = 0;
    for (const Color color : colors) lane_numbers_[color] = ++number;
  }
  const Decoder decoder{colors, lane_numbers_.data(), sum};
  slots[run.length() - 1].adjoint = 1.0;
  for (Slot k = run.length(); k-- > 0;) {
    const SecondAdjointStep<kPairs> step{slots, lanes, &decoder, slots[k].adjoint,
                                         &lanes[k].second_adjoint};
    if (!step.is_idle()) differentiate(k, run, step);
  }
  if constexpr (kNumbersLanes<kPairs>) {
    for (const Color color : colors) lane_numbers_[color] = 0;
  }
}

}  // namespace tarsel::nl
