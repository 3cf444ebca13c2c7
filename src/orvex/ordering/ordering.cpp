/*
 * Checks compressed-column arrays before a view is built over them, and turns ordering errors into
 * text.
 */
#include "orvex/ordering/ordering.h"

#include <algorithm>
#include <limits>

namespace orvex::ordering {

std::optional<CscPatternView> csc_pattern_view(std::size_t n, std::span<const Index> col_ptr,
                                               std::span<const Index> row_idx) {
  // Comes first: the exact length makes `front` and `back` valid even for n = 0, and the bound on
  // n makes the later cast lossless.
  if (n > std::numeric_limits<Index>::max() || col_ptr.size() != n + 1) return std::nullopt;
  if (col_ptr.front() != 0 || !std::is_sorted(col_ptr.begin(), col_ptr.end())) return std::nullopt;
  // With sorted pointers from 0 to this end, the loops below stay inside `row_idx`.
  if (static_cast<std::size_t>(col_ptr.back()) != row_idx.size()) return std::nullopt;
  for (std::size_t j = 0; j < n; ++j) {
    // Starting at 0 also rejects a negative first row. Rows 0, 2, 2 pass; 2, 1 fail.
    Index previous = 0;
    for (Index k = col_ptr[j]; k < col_ptr[j + 1]; ++k) {
      if (row_idx[k] < previous || row_idx[k] >= static_cast<Index>(n)) return std::nullopt;
      previous = row_idx[k];
    }
  }
  return CscPatternView(col_ptr, row_idx);
}

std::string to_string(const OrderingError& error) {
  switch (error.kind) {
    case OrderingError::Kind::MalformedInput:
      return "ordering input failed structural validation";
    case OrderingError::Kind::IndexOverflow:
      return "ordering workspace exceeded i32::MAX";
    case OrderingError::Kind::Internal:
      break;
  }
  return "ordering internal error: " + std::string(error.message);
}

}  // namespace orvex::ordering
