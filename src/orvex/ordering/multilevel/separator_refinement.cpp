/*
 * Lightens a vertex separator by moving its vertices to either side and pulling in their
 * neighbours from the far side. A pass rebuilds its state from the labels, draws moves from one
 * queue per target side and logs each label change, then rewinds the log to the lightest point.
 * Passes repeat while they help.
 */
#include "orvex/ordering/multilevel/separator_refinement.h"

#include <algorithm>
#include <array>
#include <queue>

#include "orvex/ordering/multilevel/move_key.h"

namespace orvex::ordering {
namespace {

class SeparatorRefiner {
 public:
  SeparatorRefiner(const Graph& graph, Labels& labels, double imbalance)
      : graph_(graph), labels_(labels), limit_(side_limit(graph, imbalance)), around_(graph.n()) {}

  /// True if the separator became lighter.
  bool run_pass(Index max_moves) {
    start_pass();
    const Weight start_weight = weights_[kSeparator];
    Weight best_weight = start_weight;
    std::size_t best_length = 0;
    for (Index moves = 0; moves < max_moves && make_best_move(); ++moves) {
      // A tie keeps the shorter prefix: with separator weights 10, 11, 8, 8 the cut falls after
      // the second move.
      if (weights_[kSeparator] >= best_weight) continue;
      best_weight = weights_[kSeparator];
      best_length = changes_.size();
    }
    // Undone from the back, because a vertex moved to one side can later be pulled into the
    // separator again and so be logged twice. The weights are not restored; the next pass
    // recomputes them.
    for (; changes_.size() > best_length; changes_.pop_back()) {
      labels_[changes_.back().vertex] = changes_.back().former;
    }
    return best_weight < start_weight;
  }

 private:
  struct Change {
    Index vertex;
    Label former;
  };

  void start_pass() {
    weights_ = label_weights(graph_, labels_);
    locked_.assign(graph_.n(), false);
    queues_ = {};
    changes_.clear();
    for (Index v = 0; v < graph_.n(); ++v) {
      if (labels_[v] != kSeparator) continue;
      around_[v] = neighbour_weights(graph_, labels_, v);
      offer(v);
    }
  }

  [[nodiscard]] Weight gain(Index v, Label side) const {
    // The separator loses the vertex but receives its neighbours across: weight 5 with 3 across
    // gains 2, with 7 across -2.
    return graph_.weights[v] - around_[v][opposite(side)];
  }

  /// A vertex may only move to a side that it touches.
  void offer(Index v, Label side) {
    if (around_[v][side] > 0) queues_[side].emplace(gain(v, side), v);
  }

  void offer(Index v) {
    offer(v, kLeft);
    offer(v, kRight);
  }

  /// The lighter side, or the one with the better move.
  [[nodiscard]] Label preferred_side() const {
    if (queues_[kRight].empty()) return kLeft;
    if (queues_[kLeft].empty()) return kRight;
    if (weights_[kLeft] != weights_[kRight]) {
      return weights_[kLeft] < weights_[kRight] ? kLeft : kRight;
    }
    return queues_[kLeft].top().gain() >= queues_[kRight].top().gain() ? kLeft : kRight;
  }

  bool make_best_move() {
    while (!queues_[kLeft].empty() || !queues_[kRight].empty()) {
      const Label side = preferred_side();
      if (try_move_to(side) || try_move_to(opposite(side))) return true;
    }
    return false;
  }

  /// Takes the best current move to a side from its queue, and makes it if the balance allows.
  bool try_move_to(Label side) {
    const Label other = opposite(side);
    while (!queues_[side].empty()) {
      const MoveKey top = queues_[side].top();
      queues_[side].pop();
      const Index v = top.vertex();
      if (locked_[v]) continue;
      // Queued keys are not updated in place, so an outdated one is exchanged for an entry with
      // the current gain.
      if (top.gain() != gain(v, side)) {
        offer(v, side);
        continue;
      }
      const Weight grown = weights_[side] + graph_.weights[v];
      // Both sides are checked, since the shrinking one may still exceed the limit. A refused move
      // has already left the queue, so the loop in `make_best_move` runs out of candidates.
      if (std::max(grown, weights_[other] - around_[v][other]) > limit_) return false;
      move(v, side);
      return true;
    }
    return false;
  }

  void move(Index v, Label side) {
    const std::size_t first_change = changes_.size();
    relabel(v, side);
    for (const Edge& edge : graph_.edges_of(v)) {
      // No edge may join the two sides, so these neighbours must enter the separator.
      if (labels_[edge.to] == opposite(side)) relabel(edge.to, kSeparator);
    }
    // Offers wait until the whole move is relabelled, so that their gains count all its changes.
    for (const Change& change : std::span(changes_).subspan(first_change)) {
      for (const Edge& edge : graph_.edges_of(change.vertex)) {
        if (is_free(edge.to)) offer(edge.to);
      }
    }
  }

  /// Changes a label and locks the vertex for the rest of the pass.
  void relabel(Index v, Label label) {
    const Label former = labels_[v];
    const Weight weight = graph_.weights[v];
    changes_.push_back({v, former});
    labels_[v] = label;
    locked_[v] = true;
    weights_[former] -= weight;
    weights_[label] += weight;
    for (const Edge& edge : graph_.edges_of(v)) {
      if (!is_free(edge.to)) continue;
      around_[edge.to][former] -= weight;
      around_[edge.to][label] += weight;
    }
  }

  [[nodiscard]] bool is_free(Index v) const { return labels_[v] == kSeparator && !locked_[v]; }

  const Graph& graph_;
  Labels& labels_;
  double limit_;
  LabelWeights weights_{};
  std::vector<LabelWeights> around_;  ///< The neighbours' weights, for the free vertices.
  std::vector<bool> locked_;
  std::array<std::priority_queue<MoveKey>, 2> queues_;  ///< By target side; entries may be stale.
  std::vector<Change> changes_;
};

}  // namespace

void vertex_fm_refine(const Graph& graph, Labels& labels, Index passes, double imbalance,
                      Index max_moves) {
  SeparatorRefiner refiner(graph, labels, imbalance);
  for (Index pass = 0; pass < passes; ++pass) {
    // A pass that fails has undone all its moves, so another would start from the same labels.
    if (!refiner.run_pass(max_moves)) break;
  }
}

}  // namespace orvex::ordering
