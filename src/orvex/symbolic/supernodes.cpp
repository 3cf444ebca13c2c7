/*
 * Partitions the columns of a postordered elimination tree into supernodes and sizes their fronts.
 * Chains of columns with nested structure form the fundamental supernodes, amalgamation merges
 * some of them into adjacent parents, and the survivors are renumbered, linked to their children
 * and given row counts and delay capacities. The passes rely on the postorder: a parent has a
 * higher index than its children, so one sweep up or down the list meets them in a known order.
 * Two further functions help to choose and prepare a relaxed postorder.
 */
#include "orvex/symbolic/supernodes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace orvex {
namespace {

// One branching node among 20 inner nodes just reaches this share; one among 21 does not.
constexpr double kBranchingShare = 0.05;

/// Above this order a root grows by amalgamation only up to min(n/20, 2048) columns.
constexpr Index kUncappedOrder = 1023;
constexpr Index kRootShareDivisor = 20;
constexpr Index kLargestMergedRoot = 2048;

constexpr std::int64_t kDelaysPerColumn = 4;
constexpr std::int64_t kLeastDelayCapacity = 16;

/// Both are small, or the parent is one column whose structure continues the child's.
bool is_merge_candidate(const Supernode& child, const Supernode& parent,
                        std::span<const Index> counts, Index threshold) {
  if (child.ncols < threshold && parent.ncols < threshold) return true;
  return parent.ncols == 1 && counts[parent.first] + 1 == counts[child.end() - 1];
}

/// Merges children into adjacent parents, which grow in place. Returns the supernode that absorbed
/// each one, or `kNone`.
std::vector<Index> amalgamate(std::span<Supernode> nodes, std::span<const Index> counts,
                              Index threshold, bool top_down) {
  const auto n = static_cast<Index>(counts.size());
  const auto count = static_cast<Index>(nodes.size());
  // For n = 10000 the cap is 500 columns, and from n = 40960 on it is 2048. Up to 1023 the cap is
  // n, which no merge can exceed. A root that is already wider keeps its columns and just absorbs
  // nothing.
  const Index root_cap =
      n > kUncappedOrder ? std::min(n / kRootShareDivisor, kLargestMergedRoot) : n;
  std::vector<Index> merged_into(count, kNone);
  for (Index visit = 0; visit < count; ++visit) {
    const Index s = top_down ? count - 1 - visit : visit;
    const Supernode& child = nodes[s];
    if (child.parent == kNone) continue;
    // Going top down, the parent may already be part of an ancestor, so the chain leads to the
    // supernode that now holds its columns. Bottom up, the parent has not been visited yet and is
    // the target itself.
    Index target = child.parent;
    while (merged_into[target] != kNone) target = merged_into[target];
    Supernode& parent = nodes[target];
    // A supernode must stay a run of consecutive columns. Take siblings with columns 0-1 and 2-3
    // below a parent with 4-5: top down, the second merges first and moves the parent's start to
    // 2, so the first becomes adjacent too. Bottom up, the first is visited while the second still
    // lies between, and stays apart.
    if (child.end() != parent.first) continue;
    if (parent.parent == kNone && child.ncols + parent.ncols > root_cap) continue;
    if (!is_merge_candidate(child, parent, counts, threshold)) continue;
    merged_into[s] = target;
    parent.first = child.first;
    parent.ncols += child.ncols;
  }
  return merged_into;
}

/// The supernodes that were not absorbed, renumbered and linked to their children.
std::vector<Supernode> survivors(std::span<const Supernode> nodes,
                                 std::span<const Index> merged_into) {
  auto remaining = static_cast<Index>(std::count(merged_into.begin(), merged_into.end(), kNone));
  std::vector<Supernode> result(remaining);
  std::vector<Index> renamed(nodes.size());
  // Descending order gives a parent, or the supernode that absorbed this one, its new number
  // before it is looked up here.
  for (auto s = static_cast<Index>(nodes.size()) - 1; s >= 0; --s) {
    if (merged_into[s] != kNone) {
      renamed[s] = renamed[merged_into[s]];
      continue;
    }
    renamed[s] = --remaining;
    Supernode& node = result[remaining] = nodes[s];
    if (node.parent == kNone) continue;
    node.parent = renamed[node.parent];
    // Each child goes to the head of the list; as children arrive in descending order, the
    // finished list ascends.
    node.next_sibling = std::exchange(result[node.parent].first_child, remaining);
  }
  return result;
}

/// The columns of all the supernodes that descend from each one, which bound what it can receive.
std::vector<std::int64_t> columns_below(std::span<const Supernode> nodes) {
  std::vector<std::int64_t> below(nodes.size());
  // In postorder, below[s] is complete before it is added to the parent. A chain of supernodes
  // with 3, 2 and 4 columns gives 0, 3 and 5.
  for (std::size_t s = 0; s < nodes.size(); ++s) {
    if (nodes[s].parent != kNone) below[nodes[s].parent] += below[s] + nodes[s].ncols;
  }
  return below;
}

// Needs the final columns and parents, so it runs after the merges. The counts include the
// diagonal: 3 columns whose last has count 5 give 3 + 5 - 1 = 7 rows, 4 of them outer.
void set_sizes(std::span<Supernode> nodes, std::span<const Index> counts) {
  const std::vector<std::int64_t> below = columns_below(nodes);
  for (std::size_t s = 0; s < nodes.size(); ++s) {
    Supernode& node = nodes[s];
    // Every column descends from the last one, whose structure therefore holds all outer rows.
    node.nrow = node.ncols + counts[node.end() - 1] - 1;
    // Two columns get room for 16 delays and ten get room for 40, but with just 5 columns below,
    // either capacity is 5. A leaf can receive none and gets 0.
    const std::int64_t room = std::max(kDelaysPerColumn * node.ncols, kLeastDelayCapacity);
    node.delay_capacity = static_cast<Index>(std::min(room, below[s]));
  }
}

}  // namespace

std::vector<Supernode> fundamental_supernodes(const EliminationTree& tree,
                                              std::span<const Index> counts) {
  const std::vector<Index> children = child_counts(tree);
  std::vector<Index> owner(tree.n());
  Index last = kNone;
  for (Index j = 0; j < tree.n(); ++j) {
    // In a postorder an only child stands just before its parent.
    const bool continues = children[j] == 1 && counts[j] + 1 == counts[j - 1];
    // A chain with counts 4, 3, 2, 1 becomes one supernode. Counting up from kNone must give 0 for
    // the first, so this relies on kNone being -1.
    owner[j] = continues ? last : ++last;
  }
  std::vector<Supernode> nodes(last + 1);
  for (Index j = 0; j < tree.n(); ++j) {
    Supernode& node = nodes[owner[j]];
    // For columns 4, 5 and 6 this computes 4 - 0, 5 - 1 and 6 - 2, so first stays 4. The parent is
    // overwritten at each column as well, and the last column leaves the one outside the
    // supernode.
    node.first = j - node.ncols++;
    node.parent = tree.parent[j] == kNone ? kNone : owner[tree.parent[j]];
  }
  return nodes;
}

bool prefer_relaxed_postorder(const EliminationTree& tree) {
  Index inner = 0;
  Index branching = 0;
  for (const Index children : child_counts(tree)) {
    inner += children >= 1 ? 1 : 0;
    branching += children >= 2 ? 1 : 0;
  }
  // The test for inner nodes comes first because a tree without edges would divide by zero.
  return inner > 0 && static_cast<double>(branching) / inner >= kBranchingShare;
}

std::vector<bool> merge_candidate_marks(std::span<const Supernode> fundamental,
                                        std::span<const Index> counts, Index amalg_threshold) {
  std::vector<bool> marks(counts.size());
  for (const Supernode& node : fundamental) {
    if (node.parent == kNone) continue;
    // Judges the fundamental sizes alone, without the adjacency test and the root cap of
    // amalgamate, so a marked supernode may still stay unmerged.
    if (!is_merge_candidate(node, fundamental[node.parent], counts, amalg_threshold)) continue;
    for (Index j = node.first; j < node.end(); ++j) marks[j] = true;
  }
  return marks;
}

std::vector<Supernode> find_supernodes(const EliminationTree& tree, std::span<const Index> counts,
                                       Index amalg_threshold, bool relaxed) {
  std::vector<Supernode> fundamental = fundamental_supernodes(tree, counts);
  // Grows the parents in place, so survivors must read the same list afterwards; absorbed entries
  // remain in it until then.
  const std::vector<Index> merged_into = amalgamate(fundamental, counts, amalg_threshold, relaxed);
  std::vector<Supernode> nodes = survivors(fundamental, merged_into);
  set_sizes(nodes, counts);
  return nodes;
}

}  // namespace orvex
