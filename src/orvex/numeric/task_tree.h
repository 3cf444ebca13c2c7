#pragma once

#include <span>
#include <vector>

#include "base/function_ref.h"
#include "orvex/dense/front.h"
#include "orvex/numeric/supernode_factorizer.h"
#include "orvex/symbolic/supernodes.h"

namespace orvex {

/// The assembly tree cut into tasks that are worth a thread each: small subtrees, alone or in
/// batches, and the stretches between the points where the upper tree really branches.
class TaskTree {
 public:
  /// The children of a front that gathers `AsMade` stay in its task unless the work beneath them
  /// is large; then they start in their order.
  TaskTree(std::span<const Supernode> supernodes, std::span<const Gathering> gathering,
           int threads);

  /// The number of tasks that can start at once.
  [[nodiscard]] std::size_t width() const { return leaves_.size(); }

  /// The fronts that gather `AsMade` from children in other tasks, in ascending order.
  [[nodiscard]] std::span<const Index> fronts_sharing_children() const { return sharing_; }

  /// Calls `work(supernodes, runner)` for every task after the tasks beneath it, in the caller's
  /// thread pool. The supernodes ascend, and calls with the same runner, which is below `runners`,
  /// never overlap. Once a call returns false no further task starts.
  void run(std::size_t runners,
           base::FunctionRef<bool(std::span<const Range>, std::size_t)> work) const;

 private:
  struct Task {
    Index parent = kNone;
    Index children = 0;
    /// The front that gathers the blocks of the task's top supernodes as they are made, if any.
    Index gathered_by = kNone;
    double cost = 0.0;
    std::vector<Range> supernodes;
  };

  [[nodiscard]] std::vector<Index> assign_tasks(std::span<const Supernode> supernodes,
                                                std::span<const Gathering> gathering, int threads);
  void list_members(std::span<const Index> task_of);
  void rank_leaves();

  std::vector<Task> tasks_;  ///< Parents come before their children.
  std::vector<Index> leaves_;
  std::vector<Index> sharing_;
};

}  // namespace orvex
