#pragma once

#include <vector>

#include "tarsel/nl/tape.h"

namespace tarsel::nl {

using Color = Index;

/// The colour of a variable that has no Hessian entry.
inline constexpr Color kNoColor = -1;

/// An entry of the Hessian pattern, and the colour of its column.
struct ColoredEntry {
  Color color;
  Index entry;
};

/// Classes of variables, no two of which share a row of the symmetric Hessian. The product of the
/// Hessian with the indicator vector of a class then holds, in row r, the one entry (r, j) whose
/// column j is in the class: one product for each colour gives the whole matrix.
struct HessianColoring {
  std::vector<Color> colors;  ///< Of each variable.
  Color n_colors = 0;
  Ragged<ColoredEntry> decode;   ///< For each row, its entries in the order of their colours.
  Ragged<Color> summand_colors;  ///< For each tape, the ascending colours of its variables.
};

/// Gives each variable in turn the smallest colour that it may have. `pattern` lists the columns
/// of each row of the lower triangle.
HessianColoring color_hessian(const Ragged<Index>& pattern, const Ragged<TapeInstr>& tapes);

}  // namespace tarsel::nl
