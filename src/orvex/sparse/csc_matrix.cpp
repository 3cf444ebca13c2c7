/*
 * Builds symmetric matrices from triplets or from ready compressed columns, and derives products,
 * the mirrored pattern and a dense image from the stored lower triangle. Both factories first run
 * a checker that returns the first complaint as text, which becomes an `InvalidInput`; the steps
 * after it index without bounds checks of their own. Triplets are reduced to their distinct
 * positions and a map from triplet to entry, and their values are then summed through that map,
 * the same path that later changes of the values take.
 */
#include "orvex/sparse/csc_matrix.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/format.h"

namespace orvex {
namespace {

/// What is wrong with a constructor's input, if anything.
using Complaint = std::optional<std::string>;

// The tail of a message that has already named the offending position.
constexpr const char* kLowerOnly =
    "is upper-triangle; CscMatrix stores only the lower triangle (row >= col)";
constexpr const char* kTooLarge = "matrix is too large for 32-bit indices";

bool out_of_bounds(Index index, Index n) { return index < 0 || index >= n; }

Complaint check_triplets(Index n, std::span<const Index> rows, std::span<const Index> cols,
                         std::span<const double> values) {
  if (rows.size() != cols.size() || rows.size() != values.size()) {
    return "triplet arrays must have equal length";
  }
  if (n < 0) return base::format("dimension {} is negative", n);
  // Counts triplets before merging, since positions are stored as `Index`; duplicates that would
  // shrink the matrix do not help.
  if (rows.size() > kLargestIndex) return kTooLarge;
  for (const Index col : cols) {
    if (out_of_bounds(col, n)) {
      return base::format("column index {} out of bounds for n={}", col, n);
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (out_of_bounds(rows[k], n)) {
      return base::format("row index {} out of bounds for n={}", rows[k], n);
    }
    if (rows[k] < cols[k]) {
      return base::format("triplet {} ({}, {}) {}", k, rows[k], cols[k], kLowerOnly);
    }
  }
  return std::nullopt;
}

Complaint check_column(std::span<const Index> rows, Index j, Index n) {
  for (const Index row : rows) {
    if (out_of_bounds(row, n)) {
      return base::format("row index {} out of bounds in column {}", row, j);
    }
    if (row < j) return base::format("row index {} in column {} {}", row, j, kLowerOnly);
  }
  // `greater_equal` stops at equal neighbours too, so duplicates are refused as well as descents:
  // rows 2, 5, 5 are reported as 5>=5.
  const auto pair = std::adjacent_find(rows.begin(), rows.end(), std::greater_equal<>());
  if (pair == rows.end()) return std::nullopt;
  return base::format("row indices not sorted in column {} ({}>={})", j, pair[0], pair[1]);
}

Complaint check_columns(const CscPattern& pattern, std::size_t value_count) {
  const auto& [n, col_ptr, row_idx] = pattern;
  if (n < 0) return base::format("dimension {} is negative", n);
  // Widened before the addition, so that the largest `Index` as n does not overflow.
  const std::size_t starts = static_cast<std::size_t>(n) + 1;
  if (col_ptr.size() != starts) {
    return base::format("col_ptr length {} != n+1={}", col_ptr.size(), starts);
  }
  if (row_idx.size() != value_count) return "row_idx and values length mismatch";
  if (col_ptr[0] != 0) return base::format("col_ptr[0] must be 0, got {}", col_ptr[0]);
  if (col_ptr[n] != std::ssize(row_idx)) return "col_ptr[n] != nnz";
  // Must finish before any column is read. With ends 0 and nnz, ascending starts keep every column
  // inside `row_idx`; starts 0, 9, 3 with three entries would otherwise send column 0 past the
  // end.
  for (Index j = 0; j < n; ++j) {
    if (col_ptr[j + 1] < col_ptr[j]) {
      return base::format("col_ptr not monotonically non-decreasing at column {} ({} > {})", j,
                          col_ptr[j], col_ptr[j + 1]);
    }
  }
  for (Index j = 0; j < n; ++j) {
    if (auto complaint = check_column(pattern.column(j), j, n)) return complaint;
  }
  return std::nullopt;
}

/// The distinct positions of valid triplets; `positions[k]` becomes the entry of triplet k.
CscPattern merge_triplets(Index n, std::span<const Index> rows, std::span<const Index> cols,
                          std::vector<Index>& positions) {
  CscPattern pattern{n, std::vector<Index>(static_cast<std::size_t>(n) + 1), {}};
  // A counting sort by column. For columns 0, 2, 0 the slots start at 0, 2, 2, and once filled
  // `ends` holds 2, 2, 3, one past the last triplet of each column.
  for (const Index col : cols) ++pattern.col_ptr[col + 1];
  std::vector<Index> ends = starts_from_counts(pattern.col_ptr);
  std::vector<Index> by_column(rows.size());
  for (Index k = 0; k < std::ssize(rows); ++k) by_column[ends[cols[k]]++] = k;

  positions.resize(rows.size());
  pattern.row_idx.reserve(rows.size());
  const auto by_row = [&](Index a, Index b) { return rows[a] < rows[b]; };
  for (Index j = 0, begin = 0; j < n; begin = ends[j++]) {
    const std::span triplets(by_column.data() + begin, by_column.data() + ends[j]);
    if (!std::is_sorted(triplets.begin(), triplets.end(), by_row)) {
      // May reorder duplicates, which changes no result: they share one position, and values are
      // summed in triplet order, not in this one.
      std::sort(triplets.begin(), triplets.end(), by_row);
    }
    Index previous = kNone;
    for (const Index k : triplets) {
      // Opens an entry only where the row changes. Rows 4, 4, 7 at the start of a matrix give the
      // entries 4, 7 and the positions 0, 0, 1.
      if (std::exchange(previous, rows[k]) != rows[k]) pattern.row_idx.push_back(rows[k]);
      positions[k] = static_cast<Index>(pattern.row_idx.size()) - 1;
    }
    // Replaces the start that counted duplicates; `ends` is a separate vector and still delimits
    // the triplets.
    pattern.col_ptr[j + 1] = static_cast<Index>(pattern.row_idx.size());
  }
  pattern.row_idx.shrink_to_fit();
  return pattern;
}

}  // namespace

CscMatrix::CscMatrix(CscPattern pattern, std::vector<double> values)
    : pattern_(std::make_shared<const CscPattern>(std::move(pattern))),
      values_(std::move(values)) {}

Result<CscMatrix> CscMatrix::from_triplets(Index n, std::span<const Index> rows,
                                           std::span<const Index> cols,
                                           std::span<const double> values,
                                           std::vector<Index>* positions) {
  if (auto complaint = check_triplets(n, rows, cols, values)) {
    return failure(InvalidInput{*std::move(complaint)});
  }
  std::vector<Index> own_positions;
  std::vector<Index>& places = positions != nullptr ? *positions : own_positions;
  CscPattern pattern = merge_triplets(n, rows, cols, places);
  std::vector<double> sums(pattern.row_idx.size());
  CscMatrix matrix(std::move(pattern), std::move(sums));
  matrix.assign_triplet_values(places, values);
  return matrix;
}

Result<CscMatrix> CscMatrix::from_raw(Index n, std::vector<Index> col_ptr,
                                      std::vector<Index> row_idx, std::vector<double> values) {
  CscPattern pattern{n, std::move(col_ptr), std::move(row_idx)};
  if (auto complaint = check_columns(pattern, values.size())) {
    return failure(InvalidInput{*std::move(complaint)});
  }
  return CscMatrix(std::move(pattern), std::move(values));
}

void CscMatrix::assign_triplet_values(std::span<const Index> positions,
                                      std::span<const double> values) {
  base::check(positions.size() == values.size(), "every triplet has one position");
  // Cleared first because duplicates accumulate: positions 0, 0, 1 with values 2, 3, 4 give 5, 4.
  // Duplicates that cancel leave a stored zero, as the pattern is fixed.
  std::fill(values_.begin(), values_.end(), 0.0);
  for (std::size_t k = 0; k < values.size(); ++k) values_[positions[k]] += values[k];
}

void CscMatrix::sym_matvec(std::span<const double> x, std::span<double> y) const {
  base::check(std::ssize(x) >= n() && std::ssize(y) >= n(), "sym_matvec needs vectors of length n");
  // The product is passed through unchanged. `x` and `y` must not overlap, because `y` is zeroed
  // before `x` is read.
  sym_matvec(x.data(), y.data(), [](Index, double product) { return product; });
}

Result<SymmetricPattern> CscMatrix::symmetric_pattern() const {
  SymmetricPattern full{n(), std::vector<Index>(col_ptr().size()), {}};
  std::size_t entries = 0;
  for_each_entry([&](Index i, Index j, double) {
    ++full.col_ptr[j + 1];
    if (i != j) ++full.col_ptr[i + 1];
    entries += i != j ? 2 : 1;
  });
  // Comes before the counts are summed into starts, which could exceed an `Index`; a single
  // column's count is at most n and cannot.
  if (entries > kLargestIndex) return failure(InvalidInput{kTooLarge});

  // Column j receives its mirrored entries from the columns before it, so it comes out sorted.
  std::vector<Index> next = starts_from_counts(full.col_ptr);
  full.row_idx.resize(entries);
  for_each_entry([&](Index i, Index j, double) {
    full.row_idx[next[j]++] = i;
    if (i != j) full.row_idx[next[i]++] = j;
  });
  return full;
}

void CscMatrix::to_dense_lower(std::span<double> image) const {
  const auto order = static_cast<std::size_t>(n());
  base::check(image.size() == order * order, "the dense image has n·n entries");
  std::fill(image.begin(), image.end(), 0.0);
  // `order` is a `std::size_t`, so the offset is not computed in `Index`, which n = 50000 with its
  // 2.5 billion entries would overflow.
  for_each_entry([&](Index i, Index j, double value) { image[i + j * order] = value; });
}

}  // namespace orvex
