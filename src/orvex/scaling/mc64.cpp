/*
 * Turns a symmetric matrix into an assignment problem on the logarithms of its magnitudes, and the
 * solution into one scaling factor per variable. Costs are distances from the largest logarithm of
 * their column; those maxima travel with the matching, because the factors must undo that shift.
 * Factors can be derived from a stored matching without the matrix.
 */
#include "orvex/scaling/mc64.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"
#include "orvex/sparse/diagnostics.h"

namespace orvex {
namespace {

/// The exponential of a larger magnitude leaves the range of a double.
constexpr double kLargestExponent = 709.0;

std::atomic<std::size_t> matching_calls = 0;

/// Both triangles of ln|A| without the zeros of A, rows ascending.
AssignmentInput log_magnitudes(const CscMatrix& matrix) {
  AssignmentInput input{{matrix.n(), std::vector<Index>(matrix.col_ptr().size()), {}}, {}};
  CscPattern& pattern = input.pattern;
  std::size_t entries = 0;
  matrix.for_each_entry([&](Index i, Index j, double value) {
    // The filling pass below must skip the same zeros, or its entries would overrun the columns
    // counted here.
    if (value == 0.0) return;
    ++pattern.col_ptr[j + 1];
    if (i != j) ++pattern.col_ptr[i + 1];
    entries += i != j ? 2 : 1;
  });
  // The total is tested before the counts become starts, whose sums could otherwise overflow an
  // `Index`.
  base::check(entries <= kLargestIndex, "the analysis admits no pattern this large");

  std::vector<Index> next = starts_from_counts(pattern.col_ptr);
  pattern.row_idx.resize(entries);
  input.costs.resize(entries);
  const auto append = [&](Index row, Index column, double weight) {
    pattern.row_idx[next[column]] = row;
    input.costs[next[column]++] = weight;
  };
  matrix.for_each_entry([&](Index i, Index j, double value) {
    if (value == 0.0) return;
    const double weight = std::log(std::abs(value));
    append(i, j, weight);
    if (i != j) append(j, i, weight);
  });
  return input;
}

/// Replaces each weight by its distance from its column's largest, and returns those maxima.
std::vector<double> subtract_from_column_maxima(AssignmentInput& input) {
  const std::vector<Index>& starts = input.pattern.col_ptr;
  std::vector<double> maxima(input.pattern.n, -base::kInfinity);
  for (Index j = 0; j < input.pattern.n; ++j) {
    const std::span column(input.costs.data() + starts[j], input.costs.data() + starts[j + 1]);
    for (const double weight : column) maxima[j] = std::max(maxima[j], weight);
    // Magnitudes 4 and 1 in a column get the costs 0 and ln 4.
    for (double& weight : column) weight = maxima[j] - weight;
  }
  return maxima;
}

}  // namespace

Mc64Matching mc64_matching(const CscMatrix& matrix) {
  if (matrix.n() == 0) return {};
  const std::size_t call = ++matching_calls;
  std::optional<Stopwatch> trace;
  if (trace_requested("ORVEX_MC64_TRACE")) trace.emplace();

  AssignmentInput input = log_magnitudes(matrix);
  std::vector<double> col_max = subtract_from_column_maxima(input);
  Mc64Matching matching{weighted_matching(input), std::move(col_max)};
  if (trace) {
    base::print_error("[orvex mc64] call #{} n={} nnz={} matching {:.1f} ms\n", call, matrix.n(),
                      matrix.nnz(), trace->milliseconds());
  }
  return matching;
}

ScalingOutcome mc64_symmetric_scale(const Mc64Matching& matching, std::vector<double>& scale) {
  const auto n = static_cast<Index>(matching.matching.size());
  scale.assign(n, 1.0);
  for (const Index i : matching.matching) {
    // `i` is itself a matched partner, and the second test asks whether it has a partner too. A
    // variable matched on one side only keeps the factor 1.
    if (i == kNone || matching.matching[i] == kNone) continue;
    // Half the sum of the row exponent `row_dual` and the column exponent `col_dual` − `col_max`
    // gives the geometric mean. For the 1×1 matrix (4) the duals sum to the cost 0, so the factor
    // is exp(−ln 4 / 2) = 1/2, and 1/2 · 4 · 1/2 = 1.
    const double exponent = (matching.row_dual[i] + matching.col_dual[i] - matching.col_max[i]) / 2;
    if (!std::isfinite(exponent)) continue;
    scale[i] = std::exp(std::clamp(exponent, -kLargestExponent, kLargestExponent));
  }
  if (matching.matched == n) return {};
  return {.kind = ScalingOutcome::Kind::Unmatched, .unmatched = n - matching.matched};
}

}  // namespace orvex
