#pragma once

#include "tarsel/state/bound_kind.h"

namespace tarsel {

struct IterateBlocks;
struct IteratesVector;

/// How far inside its bounds an entry must start: `push`·max(1, |bound|), but at most the share
/// `frac` of the distance between two bounds.
struct BoundPush {
  double push;
  double frac;
};

/// Moves the entries of the dense vector `v`, which `pair` bounds, as little as `margin` allows.
void push_inside_bounds(Vector& v, const VozizNlp& nlp, BoundPair pair, BoundPush margin);

/// Blocks shaped like `shape` with the problem's starting x, and zeros everywhere else.
[[nodiscard]] IterateBlocks user_starting_point(VozizNlp& nlp, const IteratesVector& shape);

/// Pushes x inside its bounds, and makes s the value of d there, pushed inside its own.
void move_to_interior(IterateBlocks& point, VozizNlp& nlp, BoundPush x_margin, BoundPush s_margin);

}  // namespace tarsel
