#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/extrema.h"
#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// One 0-based entry of a sparse matrix. Entries at the same position add up.
struct Triplet {
  std::size_t row = 0;
  std::size_t col = 0;
  double value = 0.0;

  bool operator==(const Triplet&) const = default;
};

/// A lower bound at or below −kInfiniteBound, or an upper one at or above it, is absent.
inline constexpr double kInfiniteBound = 1e20;

/// minimise ½xᵀPx + cᵀx  subject to  Ax = b,  h − Gx ∈ K,  lb ≤ x ≤ ub.
///
/// The cone K travels beside the problem; for a QP it is the nonnegative orthant. Whoever builds a
/// problem sees to it that every triplet lies inside its matrix.
struct ConvexProblem {
  std::vector<Triplet> P{};  ///< One triangle: an off-diagonal entry stands for its mirror too.
  std::vector<double> c{};
  std::vector<Triplet> A{};
  std::vector<double> b{};
  std::vector<Triplet> G{};
  std::vector<double> h{};
  std::vector<double> lb{};  ///< Empty or of length n.
  std::vector<double> ub{};  ///< Empty or of length n.
  std::size_t n = 0;

  [[nodiscard]] std::size_t m_eq() const { return b.size(); }
  [[nodiscard]] std::size_t m_ineq() const { return h.size(); }

  /// The bounds of variable j as they were given; infinite where the list is empty.
  [[nodiscard]] double lower(std::size_t j) const { return lb.empty() ? -base::kInfinity : lb[j]; }
  [[nodiscard]] double upper(std::size_t j) const { return ub.empty() ? base::kInfinity : ub[j]; }

  /// A NaN bound is absent.
  [[nodiscard]] bool has_lower(std::size_t j) const { return lower(j) > -kInfiniteBound; }
  [[nodiscard]] bool has_upper(std::size_t j) const { return upper(j) < kInfiniteBound; }
  [[nodiscard]] bool has_bounds() const;

  /// ½xᵀPx + cᵀx.
  [[nodiscard]] double objective(ConstSlice x) const;
};

/// y += P·x for one triangle of a symmetric P.
void sym_triplet_matvec(std::span<const Triplet> P, ConstSlice x, Slice y);

/// y += M·x.
void triplet_matvec(std::span<const Triplet> M, ConstSlice x, Slice y);

/// y += Mᵀ·x.
void transposed_triplet_matvec(std::span<const Triplet> M, ConstSlice x, Slice y);

/// The entries of each of the `row_count` rows of M, in their given order.
[[nodiscard]] std::vector<std::vector<Triplet>> triplets_by_row(std::span<const Triplet> M,
                                                                std::size_t row_count);

/// Appends the row `entries`·x with right-hand side `value` to the system (M, rhs) and returns its
/// index. The row numbers in `entries` are ignored.
std::size_t append_row(std::span<const Triplet> entries, double value, std::vector<Triplet>& M,
                       std::vector<double>& rhs);

/// The same for the row `coefficient`·x_col.
std::size_t append_unit_row(std::size_t col, double coefficient, double value,
                            std::vector<Triplet>& M, std::vector<double>& rhs);

}  // namespace tarsel::convex
