#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/problem.h"
#include "tarsel/convex/result.h"

namespace tarsel::convex {

/// For each of the `row_count` rows of M, the power of two that brings its 2-norm into [1, 2). The
/// entries are brought near 1 before they are squared, so no row overflows or underflows. A row
/// without a finite nonzero entry gets 1.
[[nodiscard]] std::vector<double> unit_row_factors(std::span<const Triplet> M,
                                                   std::size_t row_count);

/// ‖row‖₂, which overflows only where the norm itself does.
[[nodiscard]] double row_norm(std::span<const Triplet> row);

/// The self-dual loop judges each residual in absolute terms, or, once the data are too large for
/// that, against the largest of them all, so a row far smaller or larger than the others is solved
/// to a looser or tighter tolerance than they are; the plain loop's test is always absolute. This
/// copy of a problem multiplies each row of A, and each cone block of G, by a power of two, which
/// is exact: for a QP in the self-dual loop the least one that brings its 2-norm into [2⁻¹⁰, 2⁴¹),
/// so that rows of moderate size stay as they are and so does their solve, and the one that brings
/// it into [1, 2) for the plain loop, which fails on rows as small as 2⁻²⁰, and for cones, whose
/// blocks fail already at norms of 2²⁰.
class RowScaling {
 public:
  /// `Moderate` for a QP in the self-dual loop, `Unit` for the plain loop and for cones.
  enum class Sizes { Moderate, Unit };

  /// Every row of G is nonnegative, a block of its own. `problem` must outlive this object.
  explicit RowScaling(const ConvexProblem& problem, Sizes sizes = Sizes::Moderate);

  /// `cones` cover the rows of G; a nonnegative cone is a block for each of its rows.
  RowScaling(const ConvexProblem& problem, std::span<const ConeSpec> cones,
             Sizes sizes = Sizes::Moderate);

  /// The given problem itself where no row needs scaling.
  [[nodiscard]] const ConvexProblem& problem() const { return scaled_ ? *scaled_ : problem_; }

  /// Takes y and z to the scaled rows.
  [[nodiscard]] ConvexWarmStart scale_warm_start(ConvexWarmStart warm) const;

  /// Brings y and z back to the given rows; x and obj are the same in both.
  [[nodiscard]] ConvexResult unscale_result(ConvexResult result) const;

 private:
  void scale_rows();

  const ConvexProblem& problem_;
  std::optional<ConvexProblem> scaled_;
  std::vector<double> equality_factors_;
  std::vector<double> inequality_factors_;
};

}  // namespace tarsel::convex
