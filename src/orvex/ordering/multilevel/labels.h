#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "orvex/ordering/multilevel/graph.h"

namespace orvex::ordering {

/// Where a bisection or a separator puts a vertex. Labels index arrays.
enum Label : std::uint8_t { kLeft, kRight, kSeparator };

using Labels = std::vector<Label>;

constexpr Label opposite(Label side) { return side == kLeft ? kRight : kLeft; }

/// A weight for each label.
struct LabelWeights : std::array<Weight, 3> {
  [[nodiscard]] Weight heavier_side() const { return std::max((*this)[kLeft], (*this)[kRight]); }
};

/// The weight of all vertices under each label.
[[nodiscard]] LabelWeights label_weights(const Graph& graph, const Labels& labels);

/// The weight of the neighbours of v under each label.
[[nodiscard]] LabelWeights neighbour_weights(const Graph& graph, const Labels& labels, Index v);

/// The most that one side may weigh: ⌈(1 + imbalance)·W / 2⌉.
[[nodiscard]] double side_limit(const Graph& graph, double imbalance);

/// The weight of the edges whose ends have different labels.
[[nodiscard]] Weight edge_cut(const Graph& graph, const Labels& labels);

/// The vertices with a neighbour under another label, ascending.
[[nodiscard]] std::vector<Index> boundary_vertices(const Graph& graph, const Labels& labels);

}  // namespace orvex::ordering
