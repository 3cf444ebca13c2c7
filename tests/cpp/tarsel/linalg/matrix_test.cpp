/*
 * Compares matrix kinds with hand-written tables of their dense entries. samples() pairs a matrix
 * with its table and the block sizes of its vectors; the EveryMatrix suite then runs products,
 * fused operations and maxima on these pairs, with product() doing the plain arithmetic that
 * serves as reference. Side builds the operands: dense or in blocks, homogeneous or with differing
 * entries, or not yet written. The separate tests at the end cover change tags, rejected input and
 * the index conversions of expansion and triplet matrices.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "base/extrema.h"
#include "support/vectors.h"
#include "tarsel/linalg/compound_matrix.h"
#include "tarsel/linalg/diag_matrix.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/linalg/identity_matrix.h"
#include "tarsel/linalg/low_rank_update_sym_matrix.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/linalg/triplet_convert.h"

namespace tarsel::testing {
namespace {

using base::kNaN;
using ::testing::ElementsAre;
using Indices = std::vector<Index>;
using Rows = std::vector<Numbers>;

// Triplet indices are one-based and may come in any order: rows {2, 1, 1, 2}, cols {3, 1, 2, 1}
// and values {-4, 1, 2, 3} make [1 2 0; 3 0 -4]. Repeated positions add up.
std::shared_ptr<GenTMatrix> general(Index n_rows, Index n_cols, Indices rows, Indices cols,
                                    const Numbers& values) {
  auto matrix = std::make_shared<GenTMatrix>(
      std::make_shared<GenTMatrixSpace>(n_rows, n_cols, std::move(rows), std::move(cols)));
  matrix->set_values(values);
  return matrix;
}

// One triplet stands for an off-diagonal entry and its mirror image, whichever triangle it comes
// from. If both (1, 2) and (2, 1) are given, with values 1 and 2, they add up to 3 on both sides.
SharedMatrix symmetric(Index dim, Indices rows, Indices cols, const Numbers& values) {
  auto matrix = std::make_shared<SymTMatrix>(
      std::make_shared<SymTMatrixSpace>(dim, std::move(rows), std::move(cols)));
  matrix->set_values(values);
  return matrix;
}

// Column k holds a single 1, in the zero-based row positions[k] - offset. Positions {3, 1} with
// offset 1 put the ones in rows 2 and 0.
SharedMatrix expansion(Index n_large, Indices positions, Index offset = 0) {
  return std::make_shared<ExpansionMatrix>(
      ExpansionMatrixSpace(n_large, std::move(positions), offset));
}

// Needs at least one column, because the dimension is read from the first.
LowRankUpdateSymMatrix::Columns columns(const Rows& entries) {
  std::vector<SharedVector> cols;
  for (const Numbers& column : entries) cols.push_back(shared_dense(column));
  return std::make_shared<MultiVectorMatrix>(cols[0]->dim(), cols);
}

/// D + V·Vᵀ − U·Uᵀ with V·Vᵀ − U·Uᵀ = [9 2; 2 0].
SharedMatrix low_rank(LowRankUpdateSymMatrixSpace space, const Numbers& d) {
  // The columns of V come first and those of U second: V·Vᵀ is [10 3; 3 1] and U·Uᵀ is [1 1; 1 1].
  // Swapping them would flip the sign of the update.
  return std::make_shared<LowRankUpdateSymMatrix>(std::move(space), shared_dense(d),
                                                  columns({{1, 0}, {3, 1}}), columns({{1, 1}}));
}

struct Sample {
  std::string name;
  SharedMatrix matrix;
  // Row by row with the zeros spelled out; expected results are derived from this table, not from
  // the matrix.
  Rows entries;
  Indices row_blocks;  ///< Empty for dense vectors.
  Indices col_blocks;
  // When false, the test of maxima returns early. The low-rank samples need this, since their
  // compute_col_amax raises an error.
  bool has_maxima = true;
};

std::vector<Sample> samples() {
  const SharedMatrix wide = general(2, 3, {2, 1, 1, 2}, {3, 1, 2, 1}, {-4, 1, 2, 3});
  const Rows wide_entries = {{1, 2, 0}, {3, 0, -4}};
  const SharedMatrix both_triangles = symmetric(3, {1, 2, 2, 3}, {1, 1, 3, 3}, {2, -5, 7, 1});
  const Rows symmetric_entries = {{2, -5, 0}, {-5, 0, 7}, {0, 7, 1}};

  auto grid = std::make_shared<CompoundMatrix>(CompoundMatrixSpace{{2, 1}, {3, 1}});
  // Block (1, 0) is left unset and has to act as zeros, so the last row of the expected table
  // begins with 0, 0, 0.
  grid->set_comp(0, 0, wide);
  grid->set_comp(0, 1, expansion(2, {1}));
  grid->set_comp(1, 1, std::make_shared<IdentityMatrix>(1));
  // With a single block column, the vector on the column side is a plain dense one; the sample
  // therefore gives row blocks only.
  auto stack = std::make_shared<CompoundMatrix>(CompoundMatrixSpace{{2, 1}, {1}});
  stack->set_comp(0, 0, expansion(2, {1}));

  // Sends reduced entry 0 to row 2 and entry 1 to row 0. In "projected", D has full length and is
  // added after the projection, so the last corner is 3 + 9 = 12. In "reduced", D has length 2 and
  // is projected along with the update: the corner is 1 + 9 = 10 and the middle row stays zero.
  const SharedMatrix p = expansion(3, {2, 0});
  return {
      {"general", wide, wide_entries},
      {"general on blocks", wide, wide_entries, {1, 1}, {1, 0, 2}, false},
      {"general from blocks", wide, wide_entries, {}, {2, 1}, false},
      {"repeats", general(1, 2, {1, 1, 1}, {2, 1, 2}, {1, 5, 2}), {{5, 3}}, {}, {}, false},
      {"no entries", general(2, 1, {}, {}, {}), {{0}, {0}}},
      {"no rows", general(0, 2, {}, {}, {}), {}},
      {"symmetric", both_triangles, symmetric_entries},
      {"symmetric on blocks", both_triangles, symmetric_entries, {2, 1}, {2, 1}, false},
      {"mirrored repeat", symmetric(2, {1, 2}, {2, 1}, {1, 2}), {{0, 3}, {3, 0}}, {}, {}, false},
      {"diagonal", std::make_shared<DiagMatrix>(shared_dense({-3, 0.5})), {{-3, 0}, {0, 0.5}}},
      {"identity", std::make_shared<IdentityMatrix>(2, -2.0), {{-2, 0}, {0, -2}}},
      {"expansion", expansion(3, {3, 1}, 1), {{0, 1}, {0, 0}, {1, 0}}},
      {"expansion with a repeat", expansion(2, {1, 1}), {{0, 0}, {1, 1}}},
      {"expansion of nothing", expansion(2, {}), {{}, {}}},
      {"grid", grid, {{1, 2, 0, 0}, {3, 0, -4, 1}, {0, 0, 0, 1}}, {2, 1}, {3, 1}},
      {"block column", stack, {{0}, {1}, {0}}, {2, 1}},
      {"low rank", low_rank({2}, {1, 2}), {{10, 2}, {2, 2}}, {}, {}, false},
      {"projected", low_rank({3, p}, {1, 2, 3}), {{1, 0, 2}, {0, 2, 0}, {2, 0, 12}}, {}, {}, false},
      {"reduced",
       low_rank({3, p, true}, {1, 2}),
       {{2, 0, 2}, {0, 0, 0}, {2, 0, 10}},
       {},
       {},
       false},
  };
}

/// One side of a matrix: its rows or its columns.
struct Side {
  Index dim;
  Indices blocks;

  // An operation that gets this vector as its output has to write the entries without reading them
  // first.
  [[nodiscard]] OwnedVector unwritten() const {
    if (blocks.empty()) return DenseVectorSpace{dim}.make_new();
    return CompoundVectorSpace{blocks}.make_new_compound();
  }

  // Without the write at the end the vector stays as set() left it, which is the homogeneous form.
  // Otherwise the entries rise by 0.75, as in 2, 2.75, 3.5; starting from NaN they are NaN
  // throughout.
  [[nodiscard]] OwnedVector filled(double first, bool homogeneous = false) const {
    OwnedVector vector = unwritten();
    vector->set(first);
    Numbers entries(dim);
    for (Index i = 0; i < dim; ++i) entries[i] = first + 0.75 * i;
    if (!homogeneous) write_flat(*vector, entries);
    return vector;
  }
};

// The column count is passed in because a matrix without rows has no row to measure: a 0×2 table
// becomes two empty rows.
Rows transposed(const Rows& rows, Index n_cols) {
  Rows result(n_cols);
  for (const Numbers& row : rows) {
    for (Index j = 0; j < n_cols; ++j) result[j].push_back(row[j]);
  }
  return result;
}

Numbers product(double alpha, const Rows& rows, const Numbers& x, double beta, Numbers y) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    y[i] *= beta;
    for (std::size_t j = 0; j < x.size(); ++j) y[i] += alpha * rows[i][j] * x[j];
  }
  return y;
}

class EveryMatrix : public ::testing::TestWithParam<Sample> {
 protected:
  const Matrix& matrix = *GetParam().matrix;
  const Rows& entries = GetParam().entries;
  // Has to be declared after matrix and entries, because members are initialised in order of
  // declaration and this one reads both.
  const Rows transpose = transposed(entries, matrix.n_cols());
  const Side rows{matrix.n_rows(), GetParam().row_blocks};
  const Side cols{matrix.n_cols(), GetParam().col_blocks};
};

TEST_P(EveryMatrix, MultipliesLikeItsDenseForm) {
  const auto check = [&](auto multiply, const Rows& reference, const Side& in, const Side& out) {
    // Bit 0 makes x homogeneous, bit 1 does the same for y.
    for (int forms = 0; forms < 4; ++forms) {
      const OwnedVector x = in.filled(2, forms & 1);
      for (const double beta : {0.0, 1.0, -0.5}) {
        const OwnedVector y = out.filled(-1, forms & 2);
        // Taken before the call overwrites y. The sum is also requested beforehand, so that one
        // remembered for the old entries would fail the second comparison below.
        const Numbers expected = product(3, reference, read_flat(*x), beta, read_flat(*y));
        (void)y->asum();
        std::invoke(multiply, matrix, 3, *x, beta, *y);
        EXPECT_THAT(read_flat(*y), is_near(expected));
        EXPECT_NEAR(y->asum(), dense(expected).asum(), 1e-12);
      }
      // With beta 0 the old output must not be read, be it unset or NaN. The reference starts from
      // zeros instead of y, since product() would turn 0·NaN into NaN.
      for (const OwnedVector& y : {out.unwritten(), out.filled(kNaN)}) {
        std::invoke(multiply, matrix, -1, *x, 0.0, *y);
        EXPECT_THAT(read_flat(*y),
                    is_near(product(-1, reference, read_flat(*x), 0, Numbers(out.dim))));
      }
    }
  };
  // The transposed product goes through the same check with the table transposed and the two sides
  // exchanged.
  check(&Matrix::mult_vector, entries, cols, rows);
  check(&Matrix::trans_mult_vector, transpose, rows, cols);
  EXPECT_TRUE(matrix.has_valid_numbers());
}

TEST_P(EveryMatrix, FusedOperationsMatchTheirFormulas) {
  // One bit per operand gives 16 mixtures of homogeneous and differing entries. The divisor s
  // starts at 0.5 and only rises, so it has no zero.
  for (int forms = 0; forms < 16; ++forms) {
    const OwnedVector s = cols.filled(0.5, forms & 1);
    const OwnedVector z = cols.filled(-2, forms & 2);
    const OwnedVector r = cols.filled(7, forms & 4);
    const OwnedVector d = rows.filled(3, forms & 8);
    const Numbers ss = read_flat(*s), zs = read_flat(*z), rs = read_flat(*r), ds = read_flat(*d);

    Numbers combined = product(-3, transpose, ds, 0, Numbers(cols.dim));
    Numbers quotient(cols.dim);
    for (Index j = 0; j < cols.dim; ++j) {
      combined[j] = (rs[j] + zs[j] * combined[j]) / ss[j];
      quotient[j] = zs[j] / ss[j];
    }
    const OwnedVector x = cols.unwritten();
    matrix.trans_mult_combine(-3, *s, *r, *z, *d, *x);
    EXPECT_THAT(read_flat(*x), is_near(combined));
    matrix.add_mult_quotient(-3, *s, *z, *d);
    EXPECT_THAT(read_flat(*d), is_near(product(-3, entries, quotient, 1, ds)));
  }
}

TEST_P(EveryMatrix, ReportsRowAndColumnMaxima) {
  if (!GetParam().has_maxima) return;
  const auto check = [&](auto compute, const Rows& reference, const Side& side) {
    for (const bool init : {true, false}) {
      const OwnedVector out = side.filled(init ? kNaN : 0.75);
      // With init the NaN output must be discarded and the maxima start at 0. Without it the old
      // entries act as lower bounds: rows with maxima 3 and 0.5 turn (0.75, 1.5) into (3, 1.5).
      Numbers expected = init ? Numbers(side.dim) : read_flat(*out);
      for (Index i = 0; i < side.dim; ++i) {
        expected[i] = std::max(expected[i], base::norm_inf(reference[i]));
      }
      std::invoke(compute, matrix, *out, init);
      // Exact equality is right here, since a maximum picks an absolute value without rounding.
      EXPECT_EQ(read_flat(*out), expected);
    }
  };
  check(&Matrix::compute_row_amax, entries, rows);
  check(&Matrix::compute_col_amax, transpose, cols);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryMatrix, ::testing::ValuesIn(samples()),
                         [](const auto& sample) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names. The sample names must stay distinct after the replacement.
                           std::string name = sample.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST(Matrix, TagAndValidityFollowEveryChange) {
  const auto expect_spoilt_by = [](const Matrix& matrix, auto change) {
    // Asking before the change gives the matrix a chance to remember the answer, which the last
    // check then shows to be renewed.
    EXPECT_TRUE(matrix.has_valid_numbers());
    const Tag before = matrix.tag();
    change();
    EXPECT_NE(matrix.tag(), before);
    EXPECT_FALSE(matrix.has_valid_numbers());
  };
  const auto triplets = general(1, 1, {1}, {1}, {2});
  expect_spoilt_by(*triplets, [&] { triplets->values_mut()[0] = kNaN; });
  DiagMatrix diagonal(shared_dense({1}));
  expect_spoilt_by(diagonal, [&] { diagonal.set_diag(shared_dense({base::kInfinity})); });
  CompoundMatrix grid({{1}, {1}});
  EXPECT_FALSE(grid.diagonal());
  // Relies on the first change above: triplets already holds a NaN, and that spoils the grid.
  // Setting the block also makes the grid diagonal, which it was not while its diagonal block was
  // unset.
  expect_spoilt_by(grid, [&] { grid.set_comp(0, 0, triplets); });
  EXPECT_TRUE(grid.diagonal());
  // V may be null; the NaN in U is enough to make the matrix invalid.
  EXPECT_FALSE(LowRankUpdateSymMatrix({1}, shared_dense({1}), nullptr, columns({{kNaN}}))
                   .has_valid_numbers());
}

TEST(Matrix, BadIndicesAndVectorsAreInternalErrors) {
  EXPECT_THAT([] { general(2, 2, {0}, {1}, {1}); }, fails_with("index out of range"));
  EXPECT_THAT([] { general(2, 2, {1}, {3}, {1}); }, fails_with("index out of range"));
  EXPECT_THAT([] { symmetric(2, {1}, {}, {1}); }, fails_with("SymTMatrixSpace: irows/jcols"));
  // Positions count from zero when the offset is 0, so 2 is already past the end, unlike in the
  // one-based triplets above.
  EXPECT_THAT([] { expansion(2, {2}); }, fails_with("position 2 of 2"));

  DenseVector y(2);
  EXPECT_THAT([&] { general(2, 2, {1}, {2}, {1})->mult_vector(1, dense({1}), 0, y); },
              fails_with("too short"));
  EXPECT_THAT([&] { expansion(2, {1})->mult_vector(1, *compound({{1}}), 0, y); },
              fails_with("only supports DenseVector"));
  EXPECT_THAT([&] { DiagMatrix(2).mult_vector(1, dense({1, 2}), 0, y); }, fails_with("is unset"));
  // Asked for column maxima, this symmetric matrix answers with the message of its row routine.
  EXPECT_THAT(
      [&] {
        low_rank({2}, {1, 2})->compute_col_amax(y, true);
      },
      fails_with("LowRankUpdateSymMatrix::compute_row_amax"));
}

TEST(ExpansionMatrixSpace, InvertsItsPositions) {
  // Less the offset, the positions are 0, 2, 3, 2. The inverse gives for each row the column that
  // holds its 1, or -1 if there is none; row 2 is named by columns 1 and 3, and the later one
  // wins.
  EXPECT_THAT(ExpansionMatrixSpace(5, {1, 3, 4, 3}, 1).compressed_pos(),
              ElementsAre(0, -1, 3, 2, -1));
}

TEST(TripletConverter, MergesRepeatsAndMirrorImagesIntoSortedRows) {
  struct Case {
    Index offset;
    bool full;
    Indices row_ptr;
    Indices col_idx;
    Numbers values;
  };
  // The offset applies to the output only; the triplets are one-based in both cases. The full form
  // stores the merged 10 in rows 1 and 2, the other form just in the upper triangle.
  const Case cases[] = {
      {0, false, {0, 2, 2, 2, 3}, {0, 1, 3}, {1, 10, 4}},
      {1, true, {1, 3, 4, 4, 5}, {1, 2, 1, 4}, {1, 10, 10, 4}},
  };
  for (const Case& expected : cases) {
    TripletConverter converter(expected.offset, expected.full);
    // This first structure must leave no trace once the next call replaces it.
    converter.init_structure(1, Indices{1, 1}, Indices{1, 1});
    // The returned count of merged entries sizes the value array. Triplets (2, 1) and (1, 2) are
    // one entry, 2 + 8 = 10, and an empty row repeats the previous row pointer.
    Numbers values(converter.init_structure(4, Indices{4, 2, 1, 1}, Indices{4, 1, 1, 2}));
    converter.convert_values(Numbers{4, 2, 1, 8}, values);
    EXPECT_TRUE(std::ranges::equal(converter.row_ptr(), expected.row_ptr));
    EXPECT_TRUE(std::ranges::equal(converter.col_idx(), expected.col_idx));
    EXPECT_EQ(values, expected.values);

    EXPECT_EQ(converter.init_structure(2, {}, {}), 0);
    EXPECT_TRUE(std::ranges::equal(converter.row_ptr(), Indices(3, expected.offset)));
    EXPECT_THAT([&] { converter.init_structure(2, Indices{3}, Indices{1}); },
                fails_with("out of range"));
  }
}

}  // namespace
}  // namespace tarsel::testing
