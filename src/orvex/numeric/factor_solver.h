#pragma once

#include <span>

#include "orvex/numeric/numeric_factor.h"
#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// Solves with a numeric factor in place, in work arrays that it keeps. `rhs` holds whole columns
/// of length n, and a column's result does not depend on the columns that are solved with it.
class FactorSolver {
 public:
  /// x = S·Pᵀ·L⁻ᵀ·D⁻¹·L⁻¹·P·S·b, where a zero 1×1 pivot leaves its component unchanged.
  void solve(const NumericFactor& factor, std::span<double> rhs);

  /// Corrects each solution until its residual against `matrix` reaches the rounding level or stops
  /// improving, and gives the iterate with the smallest residual.
  void solve_refined(const CscMatrix& matrix, const NumericFactor& factor, std::span<double> rhs);

 private:
  void solve_block(const NumericFactor& factor, std::span<double> block);
  void refine_block(const CscMatrix& matrix, const NumericFactor& factor, std::span<double> block);

  AlignedBuffer substitution_work_;
  AlignedBuffer refinement_work_;
};

}  // namespace orvex
