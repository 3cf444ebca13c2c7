/*
 * Checks how a lower-triangle matrix is built from triplets or from raw columns, how it is read
 * back as a dense image, a product and a full pattern, and which message a faulty input gets.
 * Inputs with several faults at once fix the order of the checks.
 */
#include "orvex/sparse/csc_matrix.h"

#include <gmock/gmock.h>

namespace orvex {
namespace {

using ::testing::ElementsAre;
using Indices = std::vector<Index>;

// std::get throws if the error holds anything but InvalidInput, so another kind of error fails the
// test too.
std::string complaint(const Result<CscMatrix>& result) {
  return result ? "none" : std::get<InvalidInput>(result.error()).message;
}

TEST(CscMatrix, SortsTripletsAndSumsDuplicatesInInputOrder) {
  const Indices rows = {2, 1, 2, 0, 2, 2};
  const Indices cols = {0, 0, 0, 0, 0, 2};
  Indices positions;
  CscMatrix matrix = CscMatrix::from_triplets(
                         3, rows, cols, std::vector{1.0, 0.0, 1e20, 4.0, -1e20, 5.0}, &positions)
                         .value();
  EXPECT_THAT(matrix.pattern().col_ptr, ElementsAre(0, 3, 3, 4));
  EXPECT_THAT(matrix.pattern().row_idx, ElementsAre(0, 1, 2, 2));
  // 1 + 1e20 - 1e20 is 0 in input order, as the 1 is lost in rounding; adding it last would give
  // 1. The entry stays stored, like the explicit zero in row 1.
  EXPECT_EQ(matrix.values()[2], 0.0);

  // `positions` leads each triplet to its slot, so the three for (2, 0) sum to 1 + 3 + 5 = 9. The
  // images start at -1 to show that every element is overwritten.
  matrix.assign_triplet_values(positions, std::vector{1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
  std::vector<double> image(9, -1.0);
  matrix.to_dense_lower(image);
  EXPECT_THAT(image, ElementsAre(4, 2, 9, 0, 0, 0, 0, 0, 6));

  std::vector<double> product(3, -1.0);
  matrix.sym_matvec(std::vector{1.0, 10.0, 100.0}, product);
  // Row 0 is 4 · 1 + 2 · 10 + 9 · 100 = 924, using the entries below the diagonal as their mirror
  // images.
  EXPECT_THAT(product, ElementsAre(924, 2, 609));

  const SymmetricPattern full = matrix.symmetric_pattern().value();
  // Column 1 stores no diagonal entry, and none is added.
  EXPECT_THAT(full.col_ptr, ElementsAre(0, 3, 4, 6));
  EXPECT_THAT(full.row_idx, ElementsAre(0, 1, 2, 0, 0, 2));
}

TEST(CscMatrix, NamesTheFirstFaultOfItsTriplets) {
  // In the third case the bad column of triplet 1 is named before the bad row of triplet 0.
  const std::tuple<Indices, Indices, const char*> cases[] = {
      {{}, {}, "none"},
      {{0}, {0, 0}, "triplet arrays must have equal length"},
      {{5, 0}, {0, 2}, "column index 2 out of bounds for n=2"},
      {{-1}, {0}, "row index -1 out of bounds for n=2"},
      {{1, 0},
       {0, 1},
       "triplet 1 (0, 1) is upper-triangle; CscMatrix stores only the lower triangle (row >= "
       "col)"}};
  for (const auto& [rows, cols, expected] : cases) {
    EXPECT_EQ(complaint(CscMatrix::from_triplets(2, rows, cols, std::vector(rows.size(), 1.0))),
              expected);
  }
}

TEST(CscMatrix, NamesTheFirstFaultOfItsColumns) {
  // The pointers {0, 9, 1} end at the right count, so only the check for order catches the 9. In
  // the next case the index out of bounds is named before the unsorted pair 1, 0.
  const std::tuple<Indices, Indices, const char*> cases[] = {
      {{0, 1, 2}, {1, 1}, "none"},
      {{0, 1}, {0}, "col_ptr length 2 != n+1=3"},
      {{1, 1, 1}, {0}, "col_ptr[0] must be 0, got 1"},
      {{0, 1, 2}, {0}, "col_ptr[n] != nnz"},
      {{0, 9, 1}, {7}, "col_ptr not monotonically non-decreasing at column 1 (9 > 1)"},
      {{0, 3, 3}, {1, 0, 2}, "row index 2 out of bounds in column 0"},
      {{0, 0, 1},
       {0},
       "row index 0 in column 1 is upper-triangle; CscMatrix stores only the lower triangle (row "
       ">= col)"},
      {{0, 2, 2}, {1, 1}, "row indices not sorted in column 0 (1>=1)"}};
  for (const auto& [starts, rows, expected] : cases) {
    EXPECT_EQ(complaint(CscMatrix::from_raw(2, starts, rows, std::vector(rows.size(), 1.0))),
              expected);
  }
  EXPECT_EQ(complaint(CscMatrix::from_raw(1, {0, 1}, {0}, {})),
            "row_idx and values length mismatch");
}

TEST(OrvexError, EscapesItsMessage) {
  EXPECT_EQ(to_string(InvalidInput{"a \"b\"\n"}), R"(InvalidInput("a \"b\"\n"))");
}

}  // namespace
}  // namespace orvex
