/*
 * Brings columns given as entry lists, or ready compressed arrays, into one checked square matrix
 * in compressed column form. Entry lists may be unsorted and repeat rows; they are summed, sorted
 * and stripped of zeros first. Their result then passes through the same checks as ready arrays,
 * so a matrix is filled in at one place only, after all checks have passed.
 */
#include "orvex/lu/lu_matrix.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"
#include "base/format.h"

namespace orvex {
namespace {

bool is_row(Index row, std::size_t m) { return row >= 0 && static_cast<std::size_t>(row) < m; }

/// Builds the matrix whose column j has the entries `column(j)`, of which there are `total`.
template <class Column>
Result<LuMatrix> assemble(std::size_t m, std::size_t total, Column column) {
  std::vector<std::size_t> col_ptr(m + 1);
  std::vector<Index> row_idx;
  std::vector<double> values;
  row_idx.reserve(total);
  values.reserve(total);
  // Holds the current column by row and is all zero whenever a new column begins.
  std::vector<double> sums(m);
  std::vector<Index> touched;
  for (std::size_t j = 0; j < m; ++j) {
    touched.clear();
    for (const LuEntry& entry : column(j)) {
      if (!is_row(entry.row, m)) {
        return failure(
            InvalidInput{base::format("row index {} out of range for dimension {}", entry.row, m)});
      }
      // A sum that returns to zero lists its row again: the entries 2, -2 and 5 in one row list it
      // twice. The first visit below takes the 5 and resets the sum, and the second finds zero and
      // skips it.
      if (sums[entry.row] == 0) touched.push_back(entry.row);
      sums[entry.row] += entry.value;
    }
    std::sort(touched.begin(), touched.end());
    for (const Index row : touched) {
      if (sums[row] == 0) continue;
      row_idx.push_back(row);
      values.push_back(std::exchange(sums[row], 0.0));
    }
    col_ptr[j + 1] = row_idx.size();
  }
  // The checks there also catch a sum that has overflowed to infinity.
  return LuMatrix::from_csc(m, std::move(col_ptr), std::move(row_idx), std::move(values));
}

/// What is wrong with the columns' structure, or null.
const char* structural_fault(std::span<const std::size_t> col_ptr, std::span<const Index> row_idx) {
  // The caller has made sure that `col_ptr` is not empty.
  const std::size_t m = col_ptr.size() - 1;
  for (std::size_t j = 0; j < m; ++j) {
    // These two tests keep the range taken from `row_idx` below within bounds.
    if (col_ptr[j + 1] < col_ptr[j] || col_ptr[j + 1] > row_idx.size()) return "malformed col_ptr";
    Index previous = kNone;
    for (const Index row : row_idx.subspan(col_ptr[j], col_ptr[j + 1] - col_ptr[j])) {
      if (!is_row(row, m)) return "row index out of range";
      // Ascending strictly also rules out duplicates, of which `ColumnSolver::reduce` would keep
      // only the last, since it assigns the values rather than adding them.
      if (row <= previous) return "row indices not strictly ascending";
      previous = row;
    }
  }
  return nullptr;
}

}  // namespace

Result<LuMatrix> LuMatrix::from_columns(std::size_t m, std::span<const LuColumn> columns) {
  if (columns.size() != m) return failure(DimensionMismatch{m, columns.size()});
  std::size_t total = 0;
  for (const LuColumn& column : columns) total += column.size();
  return assemble(m, total, [&](std::size_t j) { return std::span(columns[j]); });
}

Result<LuMatrix> LuMatrix::from_columns(std::size_t m, std::span<const std::size_t> starts,
                                        std::span<const LuEntry> entries) {
  // This comes first because the size less one, taken below, would wrap around for empty starts.
  base::check(!starts.empty() && std::is_sorted(starts.begin(), starts.end()) &&
                  starts.back() <= entries.size(),
              "column starts must ascend within the entries");
  if (starts.size() - 1 != m) return failure(DimensionMismatch{m, starts.size() - 1});
  return assemble(m, entries.size(), [&](std::size_t j) {
    // Equal neighbours give an empty column: the starts 0, 2, 2, 5 leave column 1 without entries.
    return entries.subspan(starts[j], starts[j + 1] - starts[j]);
  });
}

Result<LuMatrix> LuMatrix::from_csc(std::size_t m, std::vector<std::size_t> col_ptr,
                                    std::vector<Index> row_idx, std::vector<double> values) {
  if (col_ptr.empty() || col_ptr.size() - 1 != m) {
    return failure(InvalidInput{"col_ptr length != m+1"});
  }
  if (row_idx.size() != values.size()) {
    return failure(InvalidInput{"row_idx and values length mismatch"});
  }
  // Rows are stored as `Index`, so a larger dimension would have rows that no entry could name.
  if (m > kLargestIndex) {
    return failure(InvalidInput{"dimension exceeds the 32-bit index range"});
  }
  if (const char* fault = structural_fault(col_ptr, row_idx)) return failure(InvalidInput{fault});
  if (!base::all_finite(values)) return failure(InvalidInput{"non-finite value"});

  LuMatrix matrix;
  matrix.col_ptr_ = std::move(col_ptr);
  matrix.row_idx_ = std::move(row_idx);
  matrix.values_ = std::move(values);
  return matrix;
}

}  // namespace orvex
