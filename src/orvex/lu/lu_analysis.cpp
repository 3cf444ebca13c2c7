/*
 * Finds a column order for LU by building the pattern of AᵀA and passing it to the AMD ordering.
 * The matrix is first transposed into lists of columns by row, and each column of the product is
 * then the union of the lists of the rows it meets. Each stage that fails ends the analysis with
 * an `InvalidInput`.
 */
#include "orvex/lu/lu_analysis.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

#include "orvex/ordering/amd.h"
#include "orvex/sparse/pattern.h"

namespace orvex {
namespace {

/// For each row, the columns that have an entry in it; none for a dense row.
class SparseRows {
 public:
  explicit SparseRows(const LuMatrix& matrix) : starts_(matrix.m() + std::size_t{1}) {
    for (Index j = 0; j < matrix.m(); ++j) {
      for (const Index row : matrix.col(j).indices) ++starts_[row];
    }
    // The sums put each entry at the end of its row, and the filling below counts it down to the
    // start. Row counts 2, 0, 1 give the ends 2, 2, 3 and finally the starts 0, 2, 2. Going
    // through the columns backwards leaves each row ascending.
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());
    columns_.resize(starts_.back());
    for (Index j = matrix.m() - 1; j >= 0; --j) {
      for (const Index row : matrix.col(j).indices) columns_[--starts_[row]] = j;
    }
    // For 10000 columns a row is dense above 1000 entries; for 2 columns the floor of 16 applies.
    const double limit = std::max(std::ceil(kDenseFactor * std::sqrt(matrix.m())), kSmallestLimit);
    dense_limit_ = static_cast<std::size_t>(limit);
  }

  std::span<const Index> operator[](Index row) const {
    const std::size_t count = starts_[row + 1] - starts_[row];
    // A full row would by itself make every column of the product full.
    return {columns_.data() + starts_[row], count > dense_limit_ ? 0 : count};
  }

 private:
  static constexpr double kDenseFactor = 10;
  static constexpr double kSmallestLimit = 16;

  std::vector<std::size_t> starts_;
  std::vector<Index> columns_;
  std::size_t dense_limit_;
};

/// The pattern of AᵀA over the sparse rows of A, with a full diagonal and ascending rows;
/// nothing if it outgrows the index type.
std::optional<SymmetricPattern> ata_pattern(const LuMatrix& matrix) {
  const SparseRows rows(matrix);
  SymmetricPattern product{.n = matrix.m()};
  product.col_ptr.reserve(matrix.m() + std::size_t{1});
  std::vector<Index> last_listed_in(matrix.m(), kNone);
  for (Index j = 0; j < matrix.m(); ++j) {
    const auto list = [&](Index k) {
      // The mark is the number of the current column, so nothing has to be cleared between
      // columns.
      if (std::exchange(last_listed_in[k], j) != j) product.row_idx.push_back(k);
    };
    list(j);
    for (const Index row : matrix.col(j).indices) {
      for (const Index k : rows[row]) list(k);
    }
    // Tested before the size is narrowed to an `Index` below.
    if (product.row_idx.size() > kLargestIndex) return std::nullopt;
    std::sort(product.row_idx.begin() + product.col_ptr.back(), product.row_idx.end());
    product.col_ptr.push_back(static_cast<Index>(product.row_idx.size()));
  }
  return product;
}

}  // namespace

Result<LuSymbolic> lu_analyze(const LuMatrix& matrix) {
  const auto product = ata_pattern(matrix);
  if (!product) return failure(InvalidInput{"AᵀA pattern index overflow"});
  const auto pattern = ordering::csc_pattern_view(matrix.m(), product->col_ptr, product->row_idx);
  if (!pattern) return failure(InvalidInput{"malformed AᵀA pattern"});
  auto perm = ordering::amd_order_default(*pattern);
  if (!perm) return failure(InvalidInput{"AMD ordering failed: " + to_string(perm.error())});
  return LuSymbolic{std::move(*perm)};
}

}  // namespace orvex
