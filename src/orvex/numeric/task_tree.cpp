#include "orvex/numeric/task_tree.h"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "base/thread_pool.h"

namespace orvex {
namespace {

// Costs are in floating-point operations of the matrix product that would take as long.
constexpr double kCostPerEntry = 30.0;
constexpr double kCostPerPivot = 2e3;
constexpr double kCostPerFront = 4e3;
/// Less than this is not worth handing to another thread.
constexpr double kSmallestTask = 1e6;

constexpr double kTasksPerThread = 16.0;

double front_cost(const Supernode& node) {
  const double entries = static_cast<double>(node.nrow) * node.nrow;
  return (node.ncols + kCostPerEntry) * entries + kCostPerPivot * node.ncols + kCostPerFront;
}

struct Subtree {
  double cost = 0.0;
  double children = 0.0;  ///< The cost of all its children's subtrees.
  double heaviest_child = 0.0;
  double grandchildren = 0.0;  ///< The cost of all subtrees beneath its children.
};

/// Entry s + 1 describes supernode s, and entry 0 an imagined parent of all roots.
std::vector<Subtree> subtree_costs(std::span<const Supernode> supernodes) {
  std::vector<Subtree> subtrees(supernodes.size() + 1);
  for (std::size_t s = 0; s < supernodes.size(); ++s) {
    Subtree& subtree = subtrees[s + 1];
    subtree.cost = subtree.children + front_cost(supernodes[s]);
    Subtree& above = subtrees[supernodes[s].parent + 1];
    above.children += subtree.cost;
    above.heaviest_child = std::max(above.heaviest_child, subtree.cost);
    above.grandchildren += subtree.children;
  }
  return subtrees;
}

}  // namespace

TaskTree::TaskTree(std::span<const Supernode> supernodes, std::span<const Gathering> gathering,
                   int threads) {
  list_members(assign_tasks(supernodes, gathering, threads));
  rank_leaves();
  std::sort(sharing_.begin(), sharing_.end());
  sharing_.erase(std::unique(sharing_.begin(), sharing_.end()), sharing_.end());
}

/// From the top down, a supernode stays in its parent's task unless its siblings offer real
/// parallelism. Then it starts a task, or joins the one that the previous light sibling started.
std::vector<Index> TaskTree::assign_tasks(std::span<const Supernode> supernodes,
                                          std::span<const Gathering> gathering, int threads) {
  const std::vector<Subtree> subtrees = subtree_costs(supernodes);
  const double grain = std::max(kSmallestTask, subtrees[0].children / (kTasksPerThread * threads));
  struct Batch {
    Index task = kNone;
    double cost = 0.0;
  };
  std::vector<Batch> batch_under(1);  // Per task.
  std::vector<Index> task_of(supernodes.size());
  tasks_.emplace_back();
  for (auto s = static_cast<Index>(supernodes.size()) - 1; s >= 0; --s) {
    const Index parent = supernodes[s].parent;
    const Index parent_task = parent == kNone ? 0 : task_of[parent];
    const Subtree& above = subtrees[parent + 1];
    task_of[s] = parent_task;
    // A front that gathers as made adds its children's blocks one after the other, so only the
    // work beneath them runs beside it.
    const bool gathers_as_made = parent != kNone && gathering[parent] == Gathering::AsMade;
    const double beside = gathers_as_made ? above.grandchildren : above.children;
    if (beside > grain && above.children - above.heaviest_child >= kSmallestTask) {
      const double cost = subtrees[s + 1].cost;
      if (batch_under[parent_task].task == kNone || batch_under[parent_task].cost + cost > grain) {
        batch_under[parent_task] = {.task = static_cast<Index>(tasks_.size())};
        batch_under.emplace_back();
        tasks_.push_back({.parent = parent_task, .gathered_by = gathers_as_made ? parent : kNone});
        ++tasks_[parent_task].children;
      }
      batch_under[parent_task].cost += cost;
      task_of[s] = batch_under[parent_task].task;
      if (gathers_as_made) sharing_.push_back(parent);
    }
    tasks_[task_of[s]].cost += front_cost(supernodes[s]);
  }
  return task_of;
}

void TaskTree::list_members(std::span<const Index> task_of) {
  for (Index s = 0; s < std::ssize(task_of); ++s) {
    std::vector<Range>& runs = tasks_[task_of[s]].supernodes;
    if (runs.empty() || runs.back().end != s) runs.push_back({s, s});
    ++runs.back().end;
  }
}

/// The leaves with the most work between them and the root go first. Those whose blocks a front
/// gathers as made go in the order of its children, so that few blocks wait for their turn, and
/// all as soon as the costliest of them would.
void TaskTree::rank_leaves() {
  std::vector<double> path_cost(tasks_.size());
  std::vector<double> group_cost(tasks_.size());  // Per parent task.
  for (Index t = 0; t < std::ssize(tasks_); ++t) {
    const Task& task = tasks_[t];
    path_cost[t] = task.cost + (task.parent == kNone ? 0.0 : path_cost[task.parent]);
    if (task.children > 0) continue;
    leaves_.push_back(t);
    if (task.gathered_by != kNone) {
      group_cost[task.parent] = std::max(group_cost[task.parent], path_cost[t]);
    }
  }
  const auto rank = [&](Index t) {
    const Task& task = tasks_[t];
    if (task.gathered_by == kNone) return std::tuple(-path_cost[t], kNone, Index{0});
    return std::tuple(-group_cost[task.parent], task.parent, task.supernodes.front().begin);
  };
  std::stable_sort(leaves_.begin(), leaves_.end(),
                   [&](Index a, Index b) { return rank(a) < rank(b); });
}

void TaskTree::run(std::size_t runners,
                   base::FunctionRef<bool(std::span<const Range>, std::size_t)> work) const {
  std::vector<std::atomic<Index>> finished_children(tasks_.size());
  std::atomic<std::size_t> next_leaf = 0;
  std::atomic<bool> stopped = false;
  // Whoever finishes the last child of a task goes on with that task.
  const auto climb = [&](Index task, std::size_t runner) {
    do {
      if (stopped || !work(tasks_[task].supernodes, runner)) {
        stopped = true;
        return;
      }
      task = tasks_[task].parent;
    } while (task != kNone && ++finished_children[task] == tasks_[task].children);
  };
  base::TaskGroup group;
  for (std::size_t runner = 0; runner < runners; ++runner) {
    group.run([&, runner] {
      for (std::size_t leaf = next_leaf++; leaf < leaves_.size(); leaf = next_leaf++) {
        climb(leaves_[leaf], runner);
      }
    });
  }
  group.wait();
}

}  // namespace orvex
