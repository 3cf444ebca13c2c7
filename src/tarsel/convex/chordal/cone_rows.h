#pragma once

#include <cstddef>
#include <vector>

#include "tarsel/convex/chordal/cliques.h"
#include "tarsel/convex/problem.h"

namespace tarsel::convex {

/// The inequality rows of a problem, grouped so that each can be copied at the cost of its entries.
class ConeRows {
 public:
  /// `problem` must outlive this object.
  explicit ConeRows(const ConvexProblem& problem);

  /// Appends inequality row `row` to the system (M, rhs) and returns its index there.
  std::size_t copy_row(std::size_t row, std::vector<Triplet>& M, std::vector<double>& rhs) const {
    return append_row(rows_[row], h_[row], M, rhs);
  }

  /// The off-diagonal entries (i, j), i > j, in packed order, that are not structurally zero in
  /// the semidefinite block whose first row is `offset`.
  [[nodiscard]] std::vector<Edge> sparsity_graph(std::size_t offset, std::size_t order) const;

 private:
  std::vector<std::vector<Triplet>> rows_;
  ConstSlice h_;
};

/// A copy of the problem from which the inequality rows are missing.
[[nodiscard]] ConvexProblem without_cone_rows(const ConvexProblem& problem);

}  // namespace tarsel::convex
