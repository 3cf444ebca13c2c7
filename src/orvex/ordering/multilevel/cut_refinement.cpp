/*
 * Improves a two-sided labelling by moving single vertices across the cut. The gains are computed
 * once from the whole graph, and later moves update them only along the edges they touch. A tree
 * of packed keys hands each pass its next vertex, and a locked vertex gets the empty key, which
 * takes it out of the choice. Moves write straight into the caller's labels, and undoing a move is
 * the same call as making it.
 */
#include "orvex/ordering/multilevel/cut_refinement.h"

#include <algorithm>
#include <optional>

#include "orvex/ordering/multilevel/move_key.h"

namespace orvex::ordering {
namespace {

/// The largest of n changing keys: a binary tree whose leaves are the keys.
class Tournament {
 public:
  template <class KeyOf>
  void build(Index n, KeyOf key_of) {
    // The leaves are nodes n to 2n - 1, and node k has the children 2k and 2k + 1, so node 1
    // covers every leaf even if n is not a power of two. With n = 3, node 2 covers leaves 4 and 5,
    // and node 1 covers nodes 2 and 3. This needs n to be at least 1.
    leaves_ = n;
    nodes_.resize(2 * leaves_);
    for (Index v = 0; v < n; ++v) nodes_[leaves_ + v] = key_of(v);
    for (std::size_t k = leaves_ - 1; k > 0; --k) {
      nodes_[k] = std::max(nodes_[2 * k], nodes_[2 * k + 1]);
    }
  }

  void set(Index v, MoveKey key) {
    // A node that already holds the key ends the climb, since nothing above it can change.
    for (std::size_t k = leaves_ + v; k > 0 && nodes_[k] != key; k /= 2) {
      nodes_[k] = key;
      key = std::max(key, nodes_[k ^ 1]);
    }
  }

  [[nodiscard]] MoveKey best() const { return nodes_[1]; }

 private:
  std::size_t leaves_ = 0;
  std::vector<MoveKey> nodes_;
};

/// A bisection with its gains. They stay exact when moves are undone, so a pass costs only its
/// moves and never a sweep of the graph.
class CutRefiner {
 public:
  CutRefiner(const Graph& graph, Labels& labels, double imbalance, Movable movable)
      : graph_(graph),
        labels_(labels),
        halo_only_(movable == Movable::Halo),
        limit_(side_limit(graph, imbalance)),
        sides_(label_weights(graph, labels)),
        vertices_(graph.n()) {
    for (Index v = 0; v < graph.n(); ++v) {
      Vertex& vertex = vertices_[v];
      for (const Edge& edge : graph.edges_of(v)) {
        (labels[edge.to] == labels[v] ? vertex.inside : vertex.outside) += edge.weight;
      }
      cut_ += vertex.outside;
      if (!halo_only_ || vertex.outside == 0) continue;
      for (const Edge& edge : graph.edges_of(v)) ++vertices_[edge.to].boundary_neighbours;
    }
    // Each cut edge was counted from both of its ends.
    cut_ /= 2;
    moves_.build(graph.n(), [&](Index v) { return key(v); });
  }

  [[nodiscard]] Weight cut() const { return cut_; }

  void run_pass() {
    constexpr std::size_t kMovesWithoutProgress = 50;
    // Empty until a balanced state is seen. After an unbalanced start the first balanced state is
    // taken whatever its cut, and if none turns up, all moves are kept.
    std::optional<Weight> best_cut;
    if (is_balanced()) best_cut = cut_;
    std::size_t best_length = 0;
    moved_.clear();
    while (moved_.size() < best_length + kMovesWithoutProgress && moves_.best() != MoveKey()) {
      const Index v = moves_.best().vertex();
      // The lock comes before the move, so that the key update inside the move already drops v
      // from the tree.
      vertices_[v].locked = true;
      move(v);
      moved_.push_back(v);
      if (is_balanced() && (!best_cut || cut_ < *best_cut)) {
        best_cut = cut_;
        best_length = moved_.size();
      }
    }
    if (best_cut) {
      // A second flip restores the labels, side weights and gains, in whatever order the flips are
      // made.
      for (const Index v : std::span(moved_).subspan(best_length)) move(v);
    }
    for (const Index v : moved_) {
      vertices_[v].locked = false;
      moves_.set(v, key(v));
    }
  }

 private:
  struct Vertex {
    Weight inside = 0;   ///< Of its edges within its own side.
    Weight outside = 0;  ///< Of its edges to the other side.
    /// Kept for `Movable::Halo` only. A boundary vertex has one too, across the cut.
    Index boundary_neighbours = 0;
    bool locked = false;
  };

  [[nodiscard]] bool is_balanced() const { return sides_.heavier_side() <= limit_; }

  [[nodiscard]] MoveKey key(Index v) const {
    const Vertex& vertex = vertices_[v];
    if (vertex.locked || (halo_only_ && vertex.boundary_neighbours == 0)) return {};
    return {vertex.outside - vertex.inside, v};
  }

  void move(Index v) {
    const Label from = labels_[v];
    labels_[v] = opposite(from);
    sides_[from] -= graph_.weights[v];
    sides_[opposite(from)] += graph_.weights[v];
    // With 3 inside and 5 outside the loss is -2: the cut falls by 2, and the shift swaps the sums
    // to 5 inside and 3 outside.
    const Weight loss = vertices_[v].inside - vertices_[v].outside;
    cut_ += loss;
    shift_outside(v, loss);
    for (const Edge& edge : graph_.edges_of(v)) {
      shift_outside(edge.to, labels_[edge.to] == from ? edge.weight : -edge.weight);
    }
  }

  /// Records that this much more of the vertex's edge weight now crosses the cut.
  void shift_outside(Index v, Weight amount) {
    Vertex& vertex = vertices_[v];
    const bool was_boundary = vertex.outside > 0;
    vertex.outside += amount;
    vertex.inside -= amount;
    moves_.set(v, key(v));
    // The neighbours' counts change only when this vertex joins or leaves the boundary.
    if (!halo_only_ || was_boundary == (vertex.outside > 0)) return;
    for (const Edge& edge : graph_.edges_of(v)) {
      vertices_[edge.to].boundary_neighbours += was_boundary ? -1 : 1;
      moves_.set(edge.to, key(edge.to));
    }
  }

  const Graph& graph_;
  Labels& labels_;
  bool halo_only_;
  double limit_;
  LabelWeights sides_;
  Weight cut_ = 0;
  std::vector<Vertex> vertices_;
  Tournament moves_;
  std::vector<Index> moved_;
};

}  // namespace

Weight fm_refine(const Graph& graph, Labels& labels, Index passes, double imbalance,
                 Movable movable) {
  if (graph.n() < 2) return 0;
  CutRefiner refiner(graph, labels, imbalance, movable);
  for (Index pass = 0; pass < passes; ++pass) {
    const Weight before = refiner.cut();
    refiner.run_pass();
    // The cut can also rise, when a pass trades an unbalanced start for a balanced state, so the
    // test is for equality.
    if (refiner.cut() == before) break;
  }
  return refiner.cut();
}

}  // namespace orvex::ordering
