#pragma once

#include <span>

#include "orvex/numeric/workspace.h"
#include "orvex/symbolic/analysis.h"

namespace orvex {

/// What fronts are assembled from.
struct AssemblySources {
  const Kernels& kernels;
  const SymbolicFactor& symbolic;
  std::span<const double> values;  ///< Of the input matrix.
  const NumericFactor& factor;     ///< The scaling, and the supernodes factored so far.
  /// The contribution blocks that are yet to be read. A lone column has an empty one.
  std::span<const DenseFront> blocks;
};

/// Whether s is a leaf that eliminated none of its columns, so that its block is zero but for them.
[[nodiscard]] bool eliminated_nothing(const AssemblySources& sources, Index s);

/// Fills the front of supernode s with its scaled matrix entries plus its children's contribution
/// blocks, which are added in the children's order.
///
/// The rows of the front are the supernode's own columns, the columns that the children delayed and
/// the outer rows. With `parallel` a large front is shared out in the caller's thread pool.
void assemble_front(const AssemblySources& sources, Index s, DenseFront front, bool parallel,
                    Worker& worker);

/// Fills the front of supernode s with its scaled matrix entries alone, so that its children's
/// blocks can be added as they are made. Its order counts the columns delayed so far.
void assemble_entries(const AssemblySources& sources, Index s, DenseFront front, bool parallel,
                      Worker& worker);

/// Adds to the front of its parent the block that a child leaves in the last rows of `block`, or
/// forms it if the child is a lone column, and copies the columns that the child delayed to their
/// place after the `delayed_before` of its earlier siblings. The front must already have room for
/// them. The values are those of `assemble_front`, as long as the children come in order.
void add_child_block(const AssemblySources& sources, Index child, DenseFront block,
                     DenseFront front, Index delayed_before, bool parallel);

/// Fills the first `columns` columns of the front of a supernode without children: its own, and
/// zeros in the outer columns among them.
void assemble_leaf_columns(const AssemblySources& sources, Index s, DenseFront front, Index columns,
                           Worker& worker);

/// Adds some of the columns of a child's block, `part` counting among its outer rows, to the front
/// of its parent. No column of the child may be delayed.
void add_child_columns(const AssemblySources& sources, Index child, DenseFront block,
                       DenseFront front, Range part);

/// The column of a supernode that has no other and no children, in the worker's scratch.
[[nodiscard]] std::span<const double> assemble_lone_column(const AssemblySources& sources, Index s,
                                                           Worker& worker);

/// Gives the values of `assemble_front` for a supernode whose front is the contribution block of
/// its last child, by adding all else to that block while it is still `front`. The front's first
/// `delayed` rows from the head are the columns that the children delayed: those of the other
/// children, in their order, on lines of zeros, then those of the last child where they stand.
/// `spare` has the order of the supernode's front without them, and only a few of its columns are
/// used. The candidates come in the order of the delayed columns, then the supernode's own.
void assemble_in_place(const AssemblySources& sources, Index s, LazyFront& front, DenseFront spare,
                       Index delayed, Worker& worker);

}  // namespace orvex
