/*
 * Linear-time helpers for index arrays: bucket starts and inverse permutations.
 */
#include "orvex/sparse/pattern.h"

#include <numeric>

namespace orvex {

std::vector<Index> starts_from_counts(std::vector<Index>& starts) {
  // `starts[0]` must be 0 on entry: 0, 2, 1 becomes 0, 2, 3.
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  return starts;
}

std::vector<Index> inverse_permutation(std::span<const Index> perm) {
  std::vector<Index> inverse(perm.size());
  for (Index k = 0; k < std::ssize(perm); ++k) inverse[perm[k]] = k;
  return inverse;
}

}  // namespace orvex
