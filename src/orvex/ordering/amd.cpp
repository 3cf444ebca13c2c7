/*
 * Plugs a pivot rule based on degree alone into the shared quotient-graph elimination, which is
 * specialized for it at compile time.
 */
#include "orvex/ordering/amd.h"

#include <utility>

#include "orvex/ordering/quotient_graph/elimination.h"

namespace orvex::ordering {
namespace {

/// Selects the variable of least degree that was updated last.
class MinimumDegree {
 public:
  static constexpr bool kUsesFill = false;

  explicit MinimumDegree(Index n) : n_(n) {}

  // Degrees index the buckets directly, so each must lie below n.
  [[nodiscard]] std::size_t bucket_count() const { return n_; }

  static Index bucket(const UpdatedVariable& variable) { return variable.degree(); }

  // All variables in a bucket have the same degree, so its front is taken without a search.
  static Index choose(const Buckets& buckets, Index bucket, const QuotientWorkspace& /*graph*/) {
    return buckets.front(bucket);
  }

 private:
  Index n_;
};

}  // namespace

OrError<OrderingResult<AmdStats>> amd_order(const CscPatternView& pattern,
                                            const AmdOptions& options) {
  return order_by_elimination<MinimumDegree>(pattern, options);
}

OrError<Permutation> amd_order_default(const CscPatternView& pattern) {
  auto result = amd_order(pattern);
  if (!result) return base::Unexpected{result.error()};
  // Without the move, returning a member of the local result would copy the permutation.
  return std::move(result->perm);
}

}  // namespace orvex::ordering
