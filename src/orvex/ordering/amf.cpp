#include "orvex/ordering/amf.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "orvex/ordering/quotient_graph/elimination.h"

namespace orvex::ordering {
namespace {

/// Selects the variable of least estimated fill. A score up to n has a bucket of its own; each
/// later bucket holds a range of scores and is searched.
class MinimumFill {
 public:
  static constexpr bool kUsesFill = true;

  explicit MinimumFill(Index n)
      : n_(n),
        range_width_(std::max(1, n / kRangesPerOrder)),
        last_bucket_(n + std::min(n, (kLargestScore - n) / range_width_)),
        large_scores_(std::make_unique_for_overwrite<Index[]>(n)) {}

  [[nodiscard]] std::size_t bucket_count() const { return last_bucket_ + 1; }

  Index bucket(const UpdatedVariable& variable) {
    const Index score = to_score(static_cast<double>(fill(variable)) / (variable.size + 1));
    if (score < n_) return score;
    large_scores_[variable.vertex] = score;
    return std::min(n_ + (score - n_) / range_width_, last_bucket_);
  }

  [[nodiscard]] Index choose(const Buckets& buckets, Index bucket,
                             const QuotientWorkspace& graph) const {
    Index best = buckets.front(bucket);
    if (bucket <= n_) return best;
    for (Index v = best; v != kNone; v = graph.vertices[v].next) {
      if (large_scores_[v] < large_scores_[best]) best = v;
    }
    return best;
  }

 private:
  static constexpr Index kLargestScore = std::numeric_limits<Index>::max() - 1;
  static constexpr Index kRangesPerOrder = 8;

  /// Twice the edges that eliminating the variable would add, estimated from above.
  static std::int64_t fill(const UpdatedVariable& variable) {
    const std::int64_t outside = variable.outside_degree;
    const std::int64_t inside = variable.element_degree;
    const std::int64_t estimate = (2 * inside + outside - 1) * outside - variable.existing_fill;
    if (outside + inside <= variable.remaining) return estimate;
    // It cannot do more than complete the remaining graph, in which the new element is a clique.
    const std::int64_t others = variable.remaining - variable.size;
    const std::int64_t clique = inside - variable.size;
    return std::min(estimate, others * (others - 1) - clique * (clique - 1));
  }

  /// Rounds to a positive integer; a value beyond the range is first scaled down by n.
  [[nodiscard]] Index to_score(double value) const {
    if (value >= kLargestScore) value = std::min<double>(value / n_, kLargestScore);
    return static_cast<Index>(std::max(value, 1.0) + 0.5);  // NOLINT(bugprone-incorrect-roundings)
  }

  Index n_;
  Index range_width_;
  Index last_bucket_;
  std::unique_ptr<Index[]> large_scores_;
};

}  // namespace

OrError<OrderingResult<AmdStats>> amf_order(const CscPatternView& pattern,
                                            const AmfOptions& options) {
  return order_by_elimination<MinimumFill>(pattern, {.dense = options.dense, .aggressive = true});
}

}  // namespace orvex::ordering
