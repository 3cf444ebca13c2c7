/*
 * Builds and combines primal-dual vectors block by block, by position in the order of kBlockNames.
 * Work starts in an IterateBlocks, whose owned blocks can still be written; from_blocks then turns
 * it into an IteratesVector, whose blocks are shared between copies and must stay as they are. The
 * way back is make_new or copy, which give new owned blocks to write to. trial_point relies on the
 * sharing when it reuses empty blocks of its starting point.
 */
#include "tarsel/state/iterates_vector.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/nlp/voziz_nlp.h"

namespace tarsel {
namespace {

template <class Handle>
IterateBlocks make_new_like(const PrimalDualBlocks<Handle>& shape) {
  IterateBlocks result;
  for (std::size_t i = 0; i < kBlockCount; ++i) result.block(i) = shape.block(i)->make_new();
  return result;
}

template <class Handle>
IterateBlocks copy_of(const PrimalDualBlocks<Handle>& vector) {
  IterateBlocks result;
  for (std::size_t i = 0; i < kBlockCount; ++i) result.block(i) = vector.block(i)->make_new_copy();
  return result;
}

SharedVector step(const SharedVector& from, double alpha, const SharedVector& delta) {
  // An empty block keeps its identity, so that nothing derived from it is ever computed again.
  if (from->dim() == 0) return from;
  OwnedVector result = from->make_new();
  // The new block becomes 1·from + α·delta; the last factor 0 gives its own unset entries no
  // weight. With from = 2, α = 0.5 and delta = −1 the entry is 1.5.
  result->add_two_vectors(1.0, *from, alpha, *delta, 0.0);
  return result;
}

}  // namespace

IterateBlocks IterateBlocks::make_new() const { return make_new_like(*this); }

IterateBlocks IterateBlocks::copy() const { return copy_of(*this); }

void IterateBlocks::add_one_vector(double a, const IteratesVector& v, double c) {
  for (std::size_t i = 0; i < kBlockCount; ++i) block(i)->add_one_vector(a, *v.block(i), c);
}

IteratesVector IteratesVector::from_blocks(IterateBlocks blocks) {
  IteratesVector result;
  // Only the handles move from owned to shared, so the entries are not copied and the argument
  // gives up its blocks.
  for (std::size_t i = 0; i < kBlockCount; ++i) result.block(i) = std::move(blocks.block(i));
  return result;
}

IteratesVector IteratesVector::without_values(const VozizNlp& nlp) {
  IteratesVector result;
  result.x = std::make_shared<DenseVector>(nlp.n_x());
  result.s = std::make_shared<DenseVector>(nlp.n_d());
  result.y_c = std::make_shared<DenseVector>(nlp.n_c());
  result.y_d = std::make_shared<DenseVector>(nlp.n_d());
  for (const BoundKind kind : kBoundKinds) {
    // A multiplier block has one entry for each bound that exists, so its size comes from the
    // bounds and not from x or s.
    result.multiplier(kind) = std::make_shared<DenseVector>(bound_values(nlp, kind).dim());
  }
  return result;
}

IterateBlocks IteratesVector::make_new() const { return make_new_like(*this); }

IterateBlocks IteratesVector::copy() const { return copy_of(*this); }

bool IteratesVector::has_values() const {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    // A block may consist of several dense parts, and one part without values is enough to answer
    // false.
    if (!std::ranges::all_of(dense_blocks(*block(i)), &DenseVector::initialized)) return false;
  }
  return true;
}

std::optional<std::vector<double>> IteratesVector::read_block(std::string_view name) const {
  const auto position = block_position(name);
  if (!position) return std::nullopt;
  return read_flat(*block(*position));
}

std::optional<std::size_t> block_position(std::string_view name) {
  const auto found = std::ranges::find(kBlockNames, name);
  if (found == kBlockNames.end()) return std::nullopt;
  // The distance from the start is the index that block() takes: "x" gives 0 and "z_l" gives 4.
  return static_cast<std::size_t>(found - kBlockNames.begin());
}

IteratesVector trial_point(const IteratesVector& from, const IteratesVector& delta,
                           double alpha_primal, double alpha_y, double alpha_dual) {
  IteratesVector result;
  result.x = step(from.x, alpha_primal, delta.x);
  result.s = step(from.s, alpha_primal, delta.s);
  result.y_c = step(from.y_c, alpha_y, delta.y_c);
  result.y_d = step(from.y_d, alpha_y, delta.y_d);
  for (const BoundKind kind : kBoundKinds) {
    result.multiplier(kind) = step(from.multiplier(kind), alpha_dual, delta.multiplier(kind));
  }
  return result;
}

}  // namespace tarsel
