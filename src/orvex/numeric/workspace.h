#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "orvex/numeric/arena.h"
#include "orvex/numeric/numeric_factor.h"
#include "orvex/scaling/equilibration.h"

namespace orvex {

/// Steps of L that leaves have handed to the open front of their parent, and that are yet to be
/// applied to it: F ← F − L·Wᵀ.
struct HandedSteps {
  AlignedBuffer storage;
  PackedPanel panel;
  Index parent = kNone;  ///< Whose open front they belong to, if any.
  Index steps = 0;
};

/// What one thread needs while it factors fronts.
struct alignas(AlignedBuffer::kAlignment) Worker {
  ArenaWriter factor_storage;
  AlignedBuffer front;  ///< Holds the front being factored, or the block that its parent reads.
  /// The supernode whose contribution block lies in `front`, in the last rows of its factored
  /// front, until the parent that is assembled next has read it; or none.
  Index held_block = kNone;
  Index held_order = 0;  ///< The order of that block.
  /// The front being factored, if it lies on `blocks`.
  DenseFront stacked_front;
  /// The blocks and open fronts of a worker that factors the whole tree; empty otherwise.
  BlockStack blocks;
  HandedSteps handed;
  BlockPool small_fronts;
  FrontScratch scratch;
  std::vector<double> row_scale;  ///< The scaling factors of the rows of the current front.
  std::vector<double> lone_column;
  std::vector<Index> touched_columns;
  std::vector<char> shared_columns;
  FactorStatistics statistics;
  PivotDoubt doubtful;  ///< Pivots in doubt, where the factorization counts them.
  /// The doubles of fronts and blocks that this worker took less those that it gave back, which may
  /// be negative where others give back what it took, and the most that it reached.
  std::ptrdiff_t held = 0;
  std::ptrdiff_t most_held = 0;

  void hold(std::size_t doubles) {
    held += static_cast<std::ptrdiff_t>(doubles);
    most_held = std::max(most_held, held);
  }
  void let_go(std::size_t doubles) { held -= static_cast<std::ptrdiff_t>(doubles); }

  /// The most factor storage that a front can take.
  [[nodiscard]] static std::size_t bytes_needed(Index nrow, Index ncand) {
    return (list_storage(ncand) + FrontFactor{.nrow = nrow, .ncand = ncand}.capacity()) *
           sizeof(double);
  }

  /// Finds room in the factor for a front's columns and its candidates, which the caller lists.
  [[nodiscard]] FrontTask new_task(Index nrow, Index ncand, bool may_delay) {
    double* room = factor_storage.room_for(bytes_needed(nrow, ncand) / sizeof(double));
    return {.candidates = {reinterpret_cast<Index*>(room), static_cast<std::size_t>(ncand)},
            .factor_storage = room + list_storage(ncand),
            .may_delay = may_delay};
  }

  /// Makes the result of the latest task part of the factor. Without its columns, it keeps only
  /// the list of its candidates, and its columns lie where the next task writes.
  [[nodiscard]] SupernodeFactor keep(const FrontTask& task, const FactoredFront& done,
                                     Index delayed_in, std::span<const Index> outer_rows,
                                     bool columns = true) {
    factor_storage.keep(list_storage(done.factor.ncand) + (columns ? done.factor.storage() : 0));
    statistics.add(done, delayed_in);
    return {done.factor, task.candidates.data(), outer_rows.data()};
  }

 private:
  /// The doubles that a list of candidates occupies.
  static std::size_t list_storage(Index ncand) {
    return (ncand * sizeof(Index) + sizeof(double) - 1) / sizeof(double);
  }
};

/// The scratch of the numeric factorization, kept from one call to the next.
///
/// Each worker factors its fronts in one buffer. A factored front keeps only its contribution
/// block, in a front of its own order, until the parent reads it. When one worker factors the
/// whole tree, the blocks form a stack. A block that the next front reads stays where it was made,
/// and that front is formed on the stack instead, where the block would have gone, so that a block
/// which is read at once need not be copied. Workers that share the tree take their large blocks
/// and fronts from one pool, so that no thread hoards memory that another could reuse.
class FactorWorkspace {
 public:
  std::vector<double> scale;  ///< The diagonal of S, by input index.
  ScalingScratch scaling_scratch;
  /// Per supernode, its contribution block until the parent is assembled. A lone column has none:
  /// the parent forms the block as it adds it.
  std::vector<DenseFront> blocks;
  /// Per supernode that takes its children's blocks as they are made, its front so far. Its order
  /// includes room for delayed columns, of which `open_delayed` are taken.
  std::vector<DenseFront> open_fronts;
  std::vector<Index> open_delayed;
  /// Per leaf that eliminated none of its columns, those columns: the only part of its block that
  /// is not zero.
  std::vector<std::vector<double>> delayed_only;
  std::vector<Worker> workers;

  /// Readies `threads` workers to write to `factor`, and drops whatever a failure left behind.
  /// The blocks that are alive at once take `stack_size` doubles, on the stack of a lone worker.
  void begin(NumericFactor& factor, std::size_t threads, Index largest_front,
             std::size_t stack_size = 0);

  /// Gathers the workers' statistics in `factor`.
  void end(NumericFactor& factor) const;

  /// Uninitialized storage for the front that the worker factors next, of order n. It is the
  /// worker's buffer unless that holds a block that this front reads, or others work beside it and
  /// the front is large: then it comes from the stack, or from the shared pool, so that each worker
  /// does not keep the largest front that it ever met. A front whose parent's front may be taken
  /// from the stack while this one is in use must not lie on the stack: given back, it would take
  /// the parent's with it.
  [[nodiscard]] DenseFront current_front(Index n, Worker& worker, bool may_stack = true);
  void release_current_front(DenseFront front, Worker& worker);

  /// Makes a block or open front the current front, where it lies.
  [[nodiscard]] DenseFront make_current(DenseFront block, Worker& worker);

  /// The rows and columns of a current front from `first` on, a strip's start, if the front is
  /// large enough to have come from the shared pool: then the columns before go back to it, and
  /// the rest is kept as a front of its own, to be released as one.
  [[nodiscard]] std::optional<DenseFront> keep_tail(DenseFront front, Index first, Worker& worker);

  /// The block of order `order` in the last rows of the factored current front of s, where it
  /// lies, for a parent that is assembled next. Its leading rows are left unread.
  [[nodiscard]] DenseFront hold_block(Index s, DenseFront front, Index order, Worker& worker);

  /// The block of order `order` in the last rows of the factored current front, in storage of its
  /// own, or moved down the stack if the front lies on it; the front is given back.
  [[nodiscard]] DenseFront move_block(DenseFront front, Index order, Worker& worker);

  /// Uninitialized storage for a front of order n ≥ 1.
  [[nodiscard]] DenseFront acquire_front(Index n, Worker& worker);
  void release_front(DenseFront front, Worker& worker);

  /// The same for a block or an open front, on the worker's stack while it has room.
  [[nodiscard]] DenseFront acquire_block(Index n, Worker& worker);
  void release_block(DenseFront block, Worker& worker);

 private:
  [[nodiscard]] bool takes_from_own_pool(std::size_t size) const;
  [[nodiscard]] bool holds_in_buffer(DenseFront front, const Worker& worker) const;
  void move_held_block(Worker& worker);

  Arena front_storage_;
  ExtentPool large_fronts_;
};

}  // namespace orvex
