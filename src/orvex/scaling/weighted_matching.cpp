#include "orvex/scaling/weighted_matching.h"

#include <algorithm>
#include <limits>

#include "orvex/scaling/distance_heap.h"

namespace orvex {
namespace {

/// An infinite distance to which a cost can still be added.
constexpr double kUnreached = std::numeric_limits<double>::max() / 2;
/// The distance of a row that has left the heap: nothing improves on it.
constexpr double kFinalised = -kUnreached;

/// From this order on, the greedy start leaves out columns that hold over a tenth of the rows.
constexpr Index kLargeOrder = 51;
constexpr Index kDenseColumnDivisor = 10;

class Matcher {
 public:
  explicit Matcher(const AssignmentInput& input)
      : n_(input.pattern.n),
        starts_(input.pattern.col_ptr.data()),
        row_of_(input.pattern.row_idx.data()),
        costs_(input.costs.data()),
        rows_(n_),
        matched_entry_(n_, kNone),
        heap_(n_) {}

  Assignment run() {
    assign_row_minima();
    improve_by_short_paths();
    for (Row& row : rows_) {
      if (row.dual >= kUnreached) row.dual = 0.0;
    }
    hopeless_.resize(n_);
    for (Index j = 0; j < n_; ++j) {
      if (matched_entry_[j] == kNone) augment_from(j);
    }
    return assignment();
  }

 private:
  /// An entry of the cost matrix, with its column.
  struct Edge {
    Index column = kNone;
    Index entry = kNone;
  };

  struct Row {
    double dual = kUnreached;
    double distance = kUnreached;
    Edge reached_by;
    Index column = kNone;
  };

  [[nodiscard]] double reduced_cost(Index k) const { return costs_[k] - rows_[row_of_[k]].dual; }
  [[nodiscard]] bool row_is_free(Index k) const { return rows_[row_of_[k]].column == kNone; }

  void match(Edge edge) {
    matched_entry_[edge.column] = edge.entry;
    rows_[row_of_[edge.entry]].column = edge.column;
  }

  /// Sets uᵢ to the least cost of row i, and matches the row there if the column is free.
  void assign_row_minima() {
    for (Index j = 0; j < n_; ++j) {
      for (Index k = starts_[j]; k < starts_[j + 1]; ++k) {
        Row& row = rows_[row_of_[k]];
        if (costs_[k] > row.dual) continue;
        row.dual = costs_[k];
        row.reached_by = {j, k};
      }
    }
    for (const Row& row : rows_) {
      const Index j = row.reached_by.column;
      if (j == kNone || matched_entry_[j] != kNone) continue;
      const Index length = starts_[j + 1] - starts_[j];
      if (n_ < kLargeOrder || length <= n_ / kDenseColumnDivisor) match(row.reached_by);
    }
  }

  /// The entry of least reduced cost in a nonempty column; among equals, one in a free row.
  [[nodiscard]] Index cheapest_entry(Index j) const {
    Index best = starts_[j];
    for (Index k = best + 1; k < starts_[j + 1]; ++k) {
      const double gain = reduced_cost(best) - reduced_cost(k);
      if (gain > 0.0 || (gain == 0.0 && row_is_free(k) && !row_is_free(best))) best = k;
    }
    return best;
  }

  /// Matches free columns along tight paths of one or two columns.
  void improve_by_short_paths() {
    std::vector<double> col_dual(n_);
    std::vector<Index> scanned(starts_, starts_ + n_);
    const auto move_to_free_row = [&](Index j) {
      while (scanned[j] < starts_[j + 1]) {
        const Index k = scanned[j]++;
        if (row_is_free(k) && reduced_cost(k) <= col_dual[j]) {
          match({j, k});
          return true;
        }
      }
      return false;
    };
    for (Index j = 0; j < n_; ++j) {
      if (matched_entry_[j] != kNone || starts_[j] == starts_[j + 1]) continue;
      const Index cheapest = cheapest_entry(j);
      col_dual[j] = reduced_cost(cheapest);
      for (Index k = cheapest; k < starts_[j + 1]; ++k) {
        if (reduced_cost(k) > col_dual[j]) continue;
        if (row_is_free(k) || move_to_free_row(rows_[row_of_[k]].column)) {
          match({j, k});
          break;
        }
      }
    }
  }

  /// Offers the rows of column j at the distance `offset` plus their reduced cost.
  void scan_column(Index j, double offset) {
    for (Index k = starts_[j], end = starts_[j + 1]; k < end; ++k) {
      const Index i = row_of_[k];
      Row& row = rows_[i];
      const double distance = offset + costs_[k] - row.dual;
      if (distance >= std::min(shortest_, row.distance)) continue;
      if (row.column == kNone) {
        shortest_ = distance;
        path_end_ = {j, k};
        continue;
      }
      if (row.distance == kUnreached) {
        touched_.push_back(i);
        heap_.insert({distance, i});
      } else {
        heap_.decrease({distance, i});
      }
      row.distance = distance;
      row.reached_by = {j, k};
    }
  }

  /// Dijkstra's search for the nearest free row.
  void search_from(Index start) {
    shortest_ = kUnreached;
    scan_column(start, 0.0);
    while (!heap_.empty() && heap_.top().distance < shortest_) {
      const DistanceHeap::Item nearest = heap_.top();
      heap_.pop();
      finalised_.push_back(nearest);
      Row& row = rows_[nearest.row];
      row.distance = kFinalised;
      scan_column(row.column, nearest.distance - costs_[matched_entry_[row.column]] + row.dual);
    }
  }

  void flip_path(Index start) {
    for (Edge edge = path_end_;;) {
      const Index released = matched_entry_[edge.column];
      match(edge);
      if (edge.column == start) return;
      edge = rows_[row_of_[released]].reached_by;
    }
  }

  void augment_from(Index start) {
    // No free row can ever be reached from the rows of a failed search. Remembering them keeps a
    // matrix with many unmatchable columns from repeating the same long search.
    const auto is_hopeless = [&](Index i) { return hopeless_[i]; };
    if (std::all_of(row_of_ + starts_[start], row_of_ + starts_[start + 1], is_hopeless)) return;

    search_from(start);
    if (shortest_ < kUnreached) {
      flip_path(start);
      for (const auto& [distance, i] : finalised_) {
        rows_[i].dual = rows_[i].dual + distance - shortest_;
      }
    } else {
      for (const Index i : touched_) hopeless_[i] = true;
    }
    for (const Index i : touched_) rows_[i].distance = kUnreached;
    touched_.clear();
    finalised_.clear();
    heap_.clear();
  }

  [[nodiscard]] Assignment assignment() const {
    Assignment result{std::vector<Index>(n_, kNone), std::vector<double>(n_),
                      std::vector<double>(n_)};
    for (Index j = 0; j < n_; ++j) {
      const Index k = matched_entry_[j];
      if (k == kNone) continue;
      result.matching[j] = row_of_[k];
      result.row_dual[row_of_[k]] = rows_[row_of_[k]].dual;
      result.col_dual[j] = reduced_cost(k);
      ++result.matched;
    }
    return result;
  }

  Index n_;
  const Index* starts_;
  const Index* row_of_;  ///< The row of each entry.
  const double* costs_;
  std::vector<Row> rows_;
  std::vector<Index> matched_entry_;  ///< Per column.
  std::vector<bool> hopeless_;

  // The current search.
  DistanceHeap heap_;
  std::vector<Index> touched_;
  std::vector<DistanceHeap::Item> finalised_;
  double shortest_ = kUnreached;
  Edge path_end_;
};

}  // namespace

Assignment weighted_matching(const AssignmentInput& input) { return Matcher(input).run(); }

}  // namespace orvex
