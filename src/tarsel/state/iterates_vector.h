#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/linalg/vector.h"
#include "tarsel/state/bound_kind.h"

namespace tarsel {

struct IteratesVector;

inline constexpr std::size_t kBlockCount = 8;
inline constexpr std::array<std::string_view, kBlockCount> kBlockNames{"x",   "s",   "y_c", "y_d",
                                                                       "z_l", "z_u", "v_l", "v_u"};

/// The blocks of a primal-dual vector, in the order of `kBlockNames`.
template <class Handle>
struct PrimalDualBlocks {
  Handle x;
  Handle s;    ///< The slacks of the inequalities, d(x) − s = 0.
  Handle y_c;  ///< The multipliers of c(x) = 0 and of d(x) − s = 0.
  Handle y_d;
  Handle z_l;  ///< The multipliers of the bounds on x and on s, one for each bound that exists.
  Handle z_u;
  Handle v_l;
  Handle v_u;

  [[nodiscard]] Handle& block(std::size_t i) { return this->*kBlocks[i]; }
  [[nodiscard]] const Handle& block(std::size_t i) const { return this->*kBlocks[i]; }

  [[nodiscard]] Handle& multiplier(BoundKind kind) { return block(multiplier_position(kind)); }
  [[nodiscard]] const Handle& multiplier(BoundKind kind) const {
    return block(multiplier_position(kind));
  }

  /// The block that the bounds of this kind restrict: x or s.
  [[nodiscard]] const Handle& primal(BoundKind kind) const { return bounds_x(kind) ? x : s; }

  [[nodiscard]] Index primal_count() const { return x->dim() + s->dim(); }
  [[nodiscard]] Index constraint_count() const { return y_c->dim() + y_d->dim(); }
  [[nodiscard]] Index bound_count() const {
    return z_l->dim() + z_u->dim() + v_l->dim() + v_u->dim();
  }

 private:
  using Self = PrimalDualBlocks;
  static constexpr std::array<Handle Self::*, kBlockCount> kBlocks{
      &Self::x, &Self::s, &Self::y_c, &Self::y_d, &Self::z_l, &Self::z_u, &Self::v_l, &Self::v_u};

  static constexpr std::size_t multiplier_position(BoundKind kind) {
    return kBlockCount - kBoundKinds.size() + static_cast<std::size_t>(kind);
  }
};

/// A primal-dual vector that is still being computed.
struct IterateBlocks : PrimalDualBlocks<OwnedVector> {
  /// Blocks of the same shapes that hold no values yet.
  [[nodiscard]] IterateBlocks make_new() const;

  [[nodiscard]] IterateBlocks copy() const;

  /// this ← a·v + c·this.
  void add_one_vector(double a, const IteratesVector& v, double c);

  /// this ← this + a·v.
  template <class Handle>
  void axpy(double a, const PrimalDualBlocks<Handle>& v) {
    for (std::size_t i = 0; i < kBlockCount; ++i) {
      if (block(i)->dim() > 0) block(i)->axpy(a, *v.block(i));
    }
  }
};

/// A finished primal-dual vector: an iterate, a direction or a right-hand side. Its blocks never
/// change, so copies share them.
struct IteratesVector : PrimalDualBlocks<SharedVector> {
  [[nodiscard]] static IteratesVector from_blocks(IterateBlocks blocks);

  /// Dense blocks of the dimensions of `nlp` that hold no values.
  [[nodiscard]] static IteratesVector without_values(const VozizNlp& nlp);

  /// Blocks of the same shapes that hold no values yet.
  [[nodiscard]] IterateBlocks make_new() const;

  [[nodiscard]] IterateBlocks copy() const;

  /// Whether every entry of every block has been given a value.
  [[nodiscard]] bool has_values() const;

  /// The entries of the block of that name, if there is one.
  [[nodiscard]] std::optional<std::vector<double>> read_block(std::string_view name) const;
};

/// The place of a name in `kBlockNames`.
[[nodiscard]] std::optional<std::size_t> block_position(std::string_view name);

/// `from` + α·`delta`, with one step length each for (x, s), for (y_c, y_d) and for the bound
/// multipliers.
[[nodiscard]] IteratesVector trial_point(const IteratesVector& from, const IteratesVector& delta,
                                         double alpha_primal, double alpha_y, double alpha_dual);

}  // namespace tarsel
