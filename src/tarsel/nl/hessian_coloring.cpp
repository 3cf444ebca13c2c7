#include "tarsel/nl/hessian_coloring.h"

#include <algorithm>

#include "tarsel/nl/index_set.h"

namespace tarsel::nl {
namespace {

/// The rows of the symmetric pattern, each ascending.
Ragged<Index> neighbours_of(const Ragged<Index>& pattern) {
  return Ragged<Index>::gather(pattern.size(), [&](auto add) {
    for (Index row = 0; std::cmp_less(row, pattern.size()); ++row) {
      for (const Index column : pattern[row]) {
        add(row, column);
        if (column != row) add(column, row);
      }
    }
  });
}

/// The colours met so far in one row. They are those of its first `count` columns, all different.
struct RowColors {
  Index count = 0;
  Color limit = 0;  ///< One more than the largest.

  [[nodiscard]] bool has_gaps() const { return count < limit; }
};

std::vector<Color> greedy_colors(const Ragged<Index>& neighbours) {
  const std::size_t n = neighbours.size();
  std::vector<Color> colors(n, kNoColor);
  std::vector<RowColors> rows(n);
  std::vector<Index> forbidden_for(n + 1, -1);
  for (Index v = 0; std::cmp_less(v, n); ++v) {
    if (neighbours[v].empty()) continue;
    // A row without gaps rules out all colours below its limit and need not be read. That keeps
    // dense blocks and hubs linear in their entries.
    Color color = 0;
    for (const Index u : neighbours[v]) {
      if (!rows[u].has_gaps()) color = std::max(color, rows[u].limit);
    }
    for (const Index u : neighbours[v]) {
      if (rows[u].limit <= color) continue;
      for (const Index w : neighbours[u].first(rows[u].count)) forbidden_for[colors[w]] = v;
    }
    while (forbidden_for[color] == v) ++color;

    colors[v] = color;
    for (const Index u : neighbours[v]) {
      rows[u] = {rows[u].count + 1, std::max(rows[u].limit, color + 1)};
    }
  }
  return colors;
}

Ragged<ColoredEntry> decode_lists(const Ragged<Index>& pattern, std::span<const Color> colors) {
  Ragged<ColoredEntry> decode;
  std::vector<ColoredEntry> entries;
  for (std::size_t row = 0; row < pattern.size(); ++row) {
    entries.clear();
    auto entry = static_cast<Index>(pattern.start(row));
    for (const Index column : pattern[row]) entries.push_back({colors[column], entry++});
    std::ranges::sort(entries, {}, &ColoredEntry::color);
    decode.push_back(entries);
  }
  return decode;
}

Ragged<Color> summand_colors(const Ragged<TapeInstr>& tapes, const HessianColoring& coloring) {
  Ragged<Color> lists;
  IndexSet found(coloring.n_colors);
  for (std::size_t t = 0; t < tapes.size(); ++t) {
    found.clear();
    for (const TapeInstr& step : tapes[t]) {
      const Color color = step.op == TapeOp::Var ? coloring.colors[step.a] : kNoColor;
      if (color != kNoColor) found.insert(color);
    }
    lists.push_back(found.ascending());
  }
  return lists;
}

}  // namespace

HessianColoring color_hessian(const Ragged<Index>& pattern, const Ragged<TapeInstr>& tapes) {
  HessianColoring coloring{.colors = greedy_colors(neighbours_of(pattern))};
  for (const Color color : coloring.colors) {
    coloring.n_colors = std::max(coloring.n_colors, color + 1);
  }
  coloring.decode = decode_lists(pattern, coloring.colors);
  coloring.summand_colors = summand_colors(tapes, coloring);
  return coloring;
}

}  // namespace tarsel::nl
