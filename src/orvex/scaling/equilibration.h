#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// Storage that the scalings reuse from matrix to matrix.
struct ScalingScratch {
  struct Entry {
    Index row;
    Index column;
    double value;
  };

  /// Uninitialized, so that the part that is never written costs no memory.
  [[nodiscard]] Entry* room_for_entries(std::size_t count);
  /// Gives that room back.
  void release_entries();

  std::vector<double> per_row;

 private:
  std::unique_ptr<Entry[]> entries_;
  std::size_t capacity_ = 0;
};

/// Sets `scale` to factors s under which the largest |sᵢ·aᵢⱼ·sⱼ| of every nonzero row is close to
/// 1, by at most ten passes of sᵢ ← sᵢ/√(row maximum).
void infnorm_equilibrate(const CscMatrix& matrix, std::vector<double>& scale,
                         ScalingScratch& scratch);

/// ‖S·A·S‖∞, ignoring rows whose sum is NaN.
[[nodiscard]] double scaled_inf_norm(const CscMatrix& matrix, std::span<const double> scale,
                                     ScalingScratch& scratch);

}  // namespace orvex
