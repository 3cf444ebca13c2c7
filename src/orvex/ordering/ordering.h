#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

/// Fill-reducing orderings. Each is single-threaded and deterministic, and shares no state.
namespace orvex::ordering {

/// A vertex of a graph, a count of vertices or an offset into adjacency lists.
using Index = std::int32_t;

/// Stands where a vertex or a position is absent.
inline constexpr Index kNone = -1;

/// New to old: entry k is the vertex placed at position k.
using Permutation = std::vector<Index>;

/// A borrowed, validated square pattern in compressed columns, read as an undirected graph.
///
/// The orderings expect both triangles and do not check symmetry. They ignore diagonal and
/// repeated entries.
class CscPatternView {
 public:
  [[nodiscard]] Index n() const { return static_cast<Index>(col_ptr_.size() - 1); }
  [[nodiscard]] std::span<const Index> col_ptr() const { return col_ptr_; }
  [[nodiscard]] std::span<const Index> row_idx() const { return row_idx_; }

  /// Calls `visit` once for each neighbour of vertex `j`, in ascending order.
  template <class Visit>
  void for_each_neighbour(Index j, Visit visit) const {
    Index previous = kNone;
    for (const Index row : row_idx_.subspan(col_ptr_[j], col_ptr_[j + 1] - col_ptr_[j])) {
      if (row != j && row != previous) visit(row);
      previous = row;
    }
  }

 private:
  friend std::optional<CscPatternView> csc_pattern_view(std::size_t, std::span<const Index>,
                                                        std::span<const Index>);
  CscPatternView(std::span<const Index> col_ptr, std::span<const Index> row_idx)
      : col_ptr_(col_ptr), row_idx_(row_idx) {}

  std::span<const Index> col_ptr_;
  std::span<const Index> row_idx_;
};

/// A view, unless the arrays fail to describe n columns of non-decreasing rows in [0, n).
[[nodiscard]] std::optional<CscPatternView> csc_pattern_view(std::size_t n,
                                                             std::span<const Index> col_ptr,
                                                             std::span<const Index> row_idx);

/// Why an ordering failed.
struct OrderingError {
  enum class Kind { MalformedInput, IndexOverflow, Internal };

  Kind kind;
  std::string_view message = {};  ///< A static text, for `Internal` only.
};

[[nodiscard]] std::string to_string(const OrderingError& error);

template <class T>
using OrError = base::Expected<T, OrderingError>;

/// A permutation, with the statistics that its method keeps.
template <class Stats>
struct OrderingResult {
  std::uint64_t elapsed_us = 0;
  Permutation perm;
  Stats stats;
};

/// Runs `order`, which maps `Stats&` to `OrError<Permutation>`, and records how long it took.
template <class Stats, class Order>
OrError<OrderingResult<Stats>> timed_ordering(Order order) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Stats stats;
  OrError<Permutation> perm = order(stats);
  if (!perm) return base::Unexpected{perm.error()};
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  return OrderingResult<Stats>{static_cast<std::uint64_t>(elapsed.count()), std::move(*perm),
                               stats};
}

}  // namespace orvex::ordering
