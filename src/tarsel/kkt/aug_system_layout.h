#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "tarsel/kkt/aug_system_solver.h"

namespace tarsel {

class TripletSpace;

/// Lays an augmented system out as one symmetric matrix in 1-based triplets, block after block:
/// W, the x diagonal, the s diagonal, J_c, the c diagonal, J_d, −I, the d diagonal.
///
/// The Jacobians must be `GenTMatrix`, and W a `SymTMatrix`, a dense `DiagMatrix` or null.
class AugSystemLayout {
 public:
  struct Pattern {
    std::vector<Index> irn;
    std::vector<Index> jcn;
  };

  explicit AugSystemLayout(const AugSystem& system);

  /// Whether the matrix of `system` has this pattern. Takes constant time if its blocks share
  /// their structures with the system that the layout was made from.
  [[nodiscard]] bool fits(const AugSystem& system) const;

  [[nodiscard]] Index dim() const { return n_x_ + n_d_ + n_c_ + n_d_; }
  [[nodiscard]] std::size_t nonzeros() const;
  [[nodiscard]] Pattern pattern() const;

  /// Writes the `nonzeros` values of a system that `fits`.
  void write_values(const AugSystem& system, std::span<double> values) const;

  /// Convert between the four blocks of a vector and its `dim` numbers.
  void flatten(const AugRhs& blocks, std::span<double> flat) const;
  void unflatten(std::span<const double> flat, const AugSolution& blocks) const;

 private:
  template <class Block>
  void check_sizes(const AugBlocks<Block>& blocks) const;

  std::shared_ptr<const TripletSpace> w_;  ///< Null unless W is a triplet matrix.
  Index w_diagonal_;                       ///< The dimension of W if it is diagonal, else 0.
  std::shared_ptr<const TripletSpace> j_c_;
  std::shared_ptr<const TripletSpace> j_d_;
  Index n_x_;
  Index n_c_;
  Index n_d_;
};

}  // namespace tarsel
