#pragma once

#include <span>
#include <vector>

#include "tarsel/nl/expression.h"

namespace tarsel::nl {

/// `scale` times a tree.
struct Summand {
  ExprId expr;
  double scale;
};

/// Flattens the outer linear structure of expressions: sums, differences, negations, and products
/// and quotients with a constant. Small summands have small gradients and Hessians.
class SummandSplitter {
 public:
  explicit SummandSplitter(const ExprArena& arena) : arena_(arena) {}

  /// At least one summand, from left to right. They are valid until the next call.
  std::span<const Summand> split_summands(ExprId root);

 private:
  /// Puts the parts of a linear node among the pending ones. False for any other node.
  bool split(Summand part);
  bool split_operation(Summand part);

  const ExprArena& arena_;
  std::vector<Summand> pending_;  ///< The leftmost is last.
  std::vector<Summand> summands_;
};

}  // namespace tarsel::nl
