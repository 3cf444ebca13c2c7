#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/convex/cones/cone_spec.h"
#include "tarsel/convex/cones/kkt_block.h"
#include "tarsel/convex/vector_ops.h"

namespace tarsel::convex {

/// One cone of a product, with its place in s and z and the shape of its block in the KKT matrix.
struct ConeBlock {
  ConeSpec spec;
  std::size_t offset = 0;
  std::size_t length = 0;
  KktShape shape = KktShape::Diag;

  /// This block's share of a vector over all cone rows.
  template <typename T>
  [[nodiscard]] std::span<T> of(std::span<T> v) const {
    return v.subspan(offset, length);
  }
};

/// The product K of the cones that cover the inequality rows, in row order. It never changes.
class CompositeCone {
 public:
  /// The nonnegative orthant of a QP.
  [[nodiscard]] static CompositeCone orthant(std::size_t dim);

  /// For the symmetric loops: no exponential or power cones.
  [[nodiscard]] static CompositeCone from_specs(std::span<const ConeSpec> specs);

  /// For the non-symmetric loop: no positive-semidefinite cones.
  [[nodiscard]] static CompositeCone nonsym_cones(std::span<const ConeSpec> specs);

  [[nodiscard]] std::span<const ConeBlock> blocks() const { return blocks_; }
  [[nodiscard]] std::size_t total_dim() const { return total_dim_; }
  [[nodiscard]] std::size_t degree() const { return degree_; }
  [[nodiscard]] bool is_symmetric() const { return is_symmetric_; }
  [[nodiscard]] bool is_orthant() const;
  [[nodiscard]] bool has_psd_block() const;

  /// The point e from which s and z start: the identity of each symmetric cone and the central
  /// point of the others.
  [[nodiscard]] std::vector<double> identity() const;

  /// sᵀz per unit of degree; 0 for an empty cone.
  [[nodiscard]] double mu(ConstSlice s, ConstSlice z) const;

  /// Whether v + margin·e lies in K, and in the dual cone K*.
  [[nodiscard]] bool contains(ConstSlice v, double margin) const;
  [[nodiscard]] bool dual_contains(ConstSlice v, double margin) const;

  /// Moves a warm-start pair inside the cone. Only orthant blocks keep their direction; the others
  /// become multiples of e.
  void push_to_interior(Slice s, Slice z, double margin) const;

 private:
  CompositeCone(std::span<const ConeSpec> specs, bool is_symmetric);

  std::vector<ConeBlock> blocks_;
  std::size_t total_dim_ = 0;
  std::size_t degree_ = 0;
  bool is_symmetric_;
};

}  // namespace tarsel::convex
