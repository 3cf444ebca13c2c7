/*
 * Computes a maximum flow in phases. Each phase searches backwards from the sink for distances,
 * then pushes flow along shortest paths until none is left. When the source can no longer be
 * reached, that last search has already found the sink's side of a minimum cut, and one more
 * search from the source finds the other. The searches share their distances and queue, so a
 * result must be read before the next search.
 */
#include "orvex/ordering/multilevel/max_flow.h"

#include <algorithm>
#include <numeric>

#include "base/check.h"

namespace orvex::ordering {
namespace {

class ResidualNetwork {
 public:
  enum class Direction { Outward, Inward };

  ResidualNetwork(Index nodes, std::span<const FlowEdge> edges)
      : starts_(nodes + std::size_t{1}), arcs_(2 * edges.size()), distance_(nodes) {
    for (const FlowEdge& edge : edges) {
      ++starts_[edge.from];
      ++starts_[edge.to];
    }
    // After the sums, each entry is the end of its node's range. Placing an arc steps it down, so
    // it finishes at the range's start.
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
    for (const FlowEdge& edge : edges) {
      const std::size_t forward = --starts_[edge.from];
      const std::size_t backward = --starts_[edge.to];
      arcs_[forward] = {edge.to, backward, edge.capacity};
      arcs_[backward] = {edge.from, forward, edge.reverse_capacity};
    }
  }

  /// Measures the distances from or to `root` over the arcs that can take more flow.
  void search(Index root, Direction direction) {
    std::fill(distance_.begin(), distance_.end(), kNone);
    distance_[root] = 0;
    queue_.assign(1, root);
    for (std::size_t next = 0; next < queue_.size(); ++next) {
      const Index v = queue_[next];
      for (std::size_t a = starts_[v]; a < starts_[v + 1]; ++a) {
        const Arc& arc = arcs_[a];
        if (distance_[arc.head] != kNone) continue;
        // An inward search walks arcs against the flow, so the capacity that counts is that of the
        // partner, which leads from the head to v.
        if (arcs_[direction == Direction::Outward ? a : arc.partner].residual == 0) continue;
        distance_[arc.head] = distance_[v] + 1;
        queue_.push_back(arc.head);
      }
    }
  }

  /// The nodes that the last search reached.
  [[nodiscard]] std::vector<bool> reached() const {
    std::vector<bool> flags(distance_.size());
    // The queue still lists every node found, whereas the distances are erased at dead ends while
    // flow is pushed.
    for (const Index v : queue_) flags[v] = true;
    return flags;
  }

  [[nodiscard]] bool has_reached(Index v) const { return distance_[v] != kNone; }

  /// Saturates every shortest path, given the distances to the sink. Returns the flow added.
  std::int64_t push_blocking_flow(Index source, Index sink) {
    // The first arc of each node that may still be of use in this phase. Arcs passed over stay
    // useless until the next search, so no node scans its arcs twice.
    untried_.assign(starts_.begin(), starts_.end() - 1);
    path_.clear();
    std::int64_t flow = 0;
    while (true) {
      const Index v = path_.empty() ? source : arcs_[path_.back()].head;
      if (v == sink) {
        flow += augment();
      } else if (!advance(v)) {
        if (v == source) return flow;
        // A dead end loses its distance, so `advance` will not enter it again in this phase.
        distance_[v] = kNone;
        path_.pop_back();
      }
    }
  }

 private:
  struct Arc {
    Index head;
    std::size_t partner;
    std::int64_t residual;
  };

  /// Extends the path by an arc that leads one step closer to the sink, if v has one left.
  bool advance(Index v) {
    for (std::size_t& a = untried_[v]; a < starts_[v + 1]; ++a) {
      if (arcs_[a].residual > 0 && distance_[arcs_[a].head] == distance_[v] - 1) {
        path_.push_back(a);
        return true;
      }
    }
    return false;
  }

  /// Fills the path to capacity and cuts it back to before its first saturated arc.
  std::int64_t augment() {
    const auto narrowest = std::min_element(path_.begin(), path_.end(), [&](auto a, auto b) {
      return arcs_[a].residual < arcs_[b].residual;
    });
    // The path is never empty here, because source and sink differ. With residuals 5, 2 and 2 the
    // amount is 2, and only the first arc stays on the path, with 3 left.
    const std::int64_t amount = arcs_[*narrowest].residual;
    for (const std::size_t a : path_) {
      arcs_[a].residual -= amount;
      // What an arc gives up its partner gains, which lets later paths send the flow back.
      arcs_[arcs_[a].partner].residual += amount;
    }
    path_.erase(narrowest, path_.end());
    return amount;
  }

  std::vector<std::size_t> starts_;
  std::vector<Arc> arcs_;
  std::vector<Index> distance_;
  std::vector<Index> queue_;
  std::vector<std::size_t> untried_;
  std::vector<std::size_t> path_;
};

}  // namespace

FlowResult max_flow(Index nodes, std::span<const FlowEdge> edges, Index source, Index sink) {
  base::check(source != sink, "a flow needs two different ends");
  ResidualNetwork network(nodes, edges);
  FlowResult result;
  while (true) {
    network.search(sink, ResidualNetwork::Direction::Inward);
    if (!network.has_reached(source)) break;
    result.flow += network.push_blocking_flow(source, sink);
  }
  // Must come before the next search, which overwrites the queue.
  result.sink_side = network.reached();
  network.search(source, ResidualNetwork::Direction::Outward);
  result.source_side = network.reached();
  return result;
}

}  // namespace orvex::ordering
