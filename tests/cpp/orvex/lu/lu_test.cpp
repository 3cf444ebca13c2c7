/*
 * Tests a sparse LU factorization: its input checks, its solves with B and Bᵀ, its choice of
 * pivots and its column replacements. Matrices are written as lists of (row, value) entries,
 * turned into an LuMatrix, ordered by lu_analyze or by a fixed permutation, and factored.
 * Solutions are checked by their residuals against the entry lists, so a test that replaces a
 * column in the factor must replace it in its list too. Pivot choices are compared with
 * PlainElimination, a slow second implementation that has to follow the same rules for ties,
 * thresholds and zero columns.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "base/extrema.h"
#include "orvex/lu/lu_factor.h"

namespace orvex {
namespace {

using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;
using Columns = std::vector<LuColumn>;
using Values = std::vector<double>;

// Turning results into text lets one EXPECT_EQ compare success and the different errors, and print
// both sides when they differ.
template <class T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : to_string(result.error());
}

std::string invalid(const std::string& message) { return to_string(InvalidInput{message}); }

// A std::span has no operator==, so the tests compare vectors instead.
template <class T>
std::vector<T> copy_of(std::span<const T> values) {
  return {values.begin(), values.end()};
}

LuMatrix matrix_of(const Columns& columns) {
  return LuMatrix::from_columns(columns.size(), columns).value();
}

// The matrix is gone once this returns, so callers rely on the factor holding its own data.
Result<LuFactor> factor_of(const Columns& columns, const LuParams& params = {}) {
  const LuMatrix matrix = matrix_of(columns);
  return lu_factor(matrix, *lu_analyze(matrix), params);
}

// Fixes the elimination order to 0, 1, 2, ..., for tests that must know which column is reduced
// when.
Result<LuFactor> factor_in_natural_order(const Columns& columns, const LuParams& params = {}) {
  LuSymbolic natural{std::vector<Index>(columns.size())};
  std::iota(natural.perm.begin(), natural.perm.end(), 0);
  return lu_factor(matrix_of(columns), natural, params);
}

double uniform(std::mt19937& random) { return std::uniform_real_distribution(-1.0, 1.0)(random); }

LuColumn random_column(Index m, Index entries, std::mt19937& random) {
  LuColumn column(entries);
  // Rows may repeat within a column; from_columns adds such entries up. Braces evaluate from left
  // to right, so the row is drawn before the value and a seed gives the same matrix each time.
  for (LuEntry& entry : column) entry = {static_cast<Index>(random() % m), uniform(random)};
  return column;
}

/// Random entries over a shifted diagonal, so that the pivot rows have to be searched for.
Columns random_columns(Index m, Index entries, std::mt19937& random) {
  Columns columns;
  for (Index j = 0; j < m; ++j) {
    columns.push_back(random_column(m, entries, random));
    // Column 0 gets its 1.5 in row 3 and the last three columns wrap around to rows 0 to 2. For m
    // = 1 the entry falls on the diagonal, and with one random entry the sum is at least 0.5, so
    // the matrix stays invertible.
    columns.back().push_back({(j + 3) % m, 1.5});
  }
  return columns;
}

/// Entries of ±1 and 2 only, which tie for the pivot and cancel exactly.
Columns integer_columns(Index m, std::mt19937& random) {
  Columns columns = random_columns(m, 3, random);
  for (LuColumn& column : columns) {
    // Rounding up sends 0.4 to 1 and 1.5 to 2, while -0.4 gives a zero that is replaced by -1, so
    // no single entry is zero. Repeated rows can still cancel when they are summed.
    for (LuEntry& entry : column)
      entry.value = std::ceil(entry.value) == 0 ? -1 : std::ceil(entry.value);
  }
  return columns;
}

/// A matrix of ±1 and 0 whose entries are nonzero with a chance of `quarters` in four.
Columns sign_columns(Index m, unsigned quarters, std::mt19937& random) {
  Columns columns(m);
  for (LuColumn& column : columns) {
    for (Index i = 0; i < m; ++i) {
      // The sign is drawn only for entries that are kept, and a column may end up empty.
      if (random() % 4 < quarters) column.push_back({i, random() % 2 == 0 ? 1.0 : -1.0});
    }
  }
  return columns;
}

/// [I, Jᵀ; J, 0] for a J of ±1 and 0 with more rows than columns, so that some rows depend on
/// the others.
Columns saddle_point_columns(Index rows, Index cols, std::mt19937& random) {
  // This draws a square matrix of which just the first cols columns serve as J. The rank of the
  // whole is at most 2·cols: for 7 rows and 4 columns it is 8 of 11, so at least three pivots have
  // to be negligible.
  const Columns jacobian = sign_columns(rows, 2, random);
  Columns columns(cols + rows);
  for (Index c = 0; c < cols; ++c) {
    columns[c].push_back({c, 1.0});
    for (const LuEntry& entry : jacobian[c]) {
      columns[c].push_back({cols + entry.row, entry.value});
      columns[cols + entry.row].push_back({c, entry.value});
    }
  }
  return columns;
}

/// What a factorization chooses: its column order, its pivot rows, and the rows whose pivots are
/// negligible, which are the ones a static pivot stood in for.
struct PivotChoice {
  std::vector<Index> col_of_pos;
  std::vector<Index> row_of_pos;
  std::vector<Index> dependent_rows;
  // When this is set, the three vectors stay empty, so two failed factorizations are equal if they
  // name the same column.
  Index singular_column = kNone;

  bool operator==(const PivotChoice&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PivotChoice& choice) {
  if (choice.singular_column != kNone) return out << "singular column " << choice.singular_column;
  return out << "columns " << testing::PrintToString(choice.col_of_pos) << ", rows "
             << testing::PrintToString(choice.row_of_pos) << ", dependent rows "
             << testing::PrintToString(choice.dependent_rows);
}

/// Names as dependent the rows whose pivots are at most 1e-9 times the largest entry.
PivotChoice choice_of(std::vector<Index> col_of_pos, std::vector<Index> row_of_pos,
                      const Values& pivots, double largest_entry) {
  PivotChoice choice{std::move(col_of_pos), std::move(row_of_pos), {}};
  for (std::size_t k = 0; k < pivots.size(); ++k) {
    // The magnitude counts, since a static pivot may be negative. Those of 1e-13 times the largest
    // entry, as used below, fall well under this limit.
    if (std::abs(pivots[k]) <= 1e-9 * largest_entry) {
      choice.dependent_rows.push_back(choice.row_of_pos[k]);
    }
  }
  std::ranges::sort(choice.dependent_rows);
  return choice;
}

PivotChoice choice_of(const Result<LuFactor>& factor, double largest_entry) {
  if (!factor) {
    // Singularity is the one error expected here; with another one std::get throws, which fails
    // the test.
    return {.singular_column = static_cast<Index>(std::get<SingularBasis>(factor.error()).column)};
  }
  Values pivots(factor->m());
  for (Index k = 0; k < factor->m(); ++k) pivots[k] = factor->pivot(k);
  return choice_of(copy_of(factor->col_of_pos()), copy_of(factor->row_of_pos()), pivots,
                   largest_entry);
}

/// Gaussian elimination by columns, written out plainly. Each column is reduced by every earlier
/// column of L whose multiplier is not zero, in turn, and a row counts as touched from the first
/// time it receives a value: the column's own rows first, ascending, then the rows of each column
/// of L, in the order in which that column's rows were touched. The pivot row is the diagonal one
/// when it reaches the threshold, else the first touched of the rows tied for the largest
/// magnitude.
class PlainElimination {
 public:
  // The zero tolerance is relative to the largest entry of the matrix. Matrix and parameters are
  // held by reference and must outlive the object, and run() adds to the members without clearing
  // them, so an object serves for one run.
  PlainElimination(const LuMatrix& matrix, const LuParams& params)
      : matrix_(matrix),
        params_(params),
        zero_pivot_(params.zero_pivot_tol * base::norm_inf(matrix.values())),
        pos_of_row_(matrix.m(), kNone) {}

  /// Numerically zero columns are eliminated last, as the library does.
  PivotChoice run(std::span<const Index> order) {
    std::vector<Index> zero_columns;
    for (const Index j : order) {
      // A refused column leaves the members as they were, so it can simply be tried again later.
      if (eliminate(j, false)) continue;
      if (!params_.static_pivot) return {.singular_column = j};
      zero_columns.push_back(j);
    }
    // Each postponed column is reduced afresh, now by the full set of columns of L, and with
    // zero_allowed it is accepted whatever is left of it.
    for (const Index j : zero_columns) eliminate(j, true);
    return choice_of(col_of_pos_, row_of_pos_, pivots_, base::norm_inf(matrix_.values()));
  }

 private:
  struct Reduced {
    Values x;
    std::vector<Index> touched;  ///< In the order of their first touch.
  };

  /// Column j less its projections on the columns of L so far.
  [[nodiscard]] Reduced reduce(Index j) const {
    Reduced reduced{Values(matrix_.m()), {}};
    std::vector<char> is_touched(matrix_.m());
    const auto add = [&](Index i, double value) {
      reduced.x[i] += value;
      // A row is listed once, and stays listed if its value later cancels to zero; its place in
      // the list decides ties.
      if (!is_touched[i]) reduced.touched.push_back(i);
      is_touched[i] = 1;
    };
    const SparseSlice column = matrix_.col(j);
    for (std::size_t e = 0; e < column.size(); ++e) add(column.indices[e], column.values[e]);
    for (std::size_t p = 0; p < lower_.size(); ++p) {
      // This is final when it is read: columns of L hold no rows that were pivots before them, so
      // only positions below p could have changed it.
      const double multiplier = reduced.x[row_of_pos_[p]];
      if (multiplier == 0) continue;
      for (const LuEntry& entry : lower_[p]) add(entry.row, -multiplier * entry.value);
    }
    return reduced;
  }

  /// The first touched free row of largest magnitude, if any.
  [[nodiscard]] Index largest_free_row(const Reduced& reduced) const {
    Index largest = kNone;
    for (const Index i : reduced.touched) {
      // The strict comparison keeps the first of several equal rows and passes over zeros, so
      // kNone means that nothing but zeros is left in the free rows.
      const double best = largest == kNone ? 0.0 : std::abs(reduced.x[largest]);
      if (pos_of_row_[i] == kNone && std::abs(reduced.x[i]) > best) largest = i;
    }
    return largest;
  }

  bool eliminate(Index j, bool zero_allowed) {
    const Reduced reduced = reduce(j);
    const Values& x = reduced.x;
    Index row = largest_free_row(reduced);
    const double largest_size = row == kNone ? 0.0 : std::abs(x[row]);
    double pivot = 0;
    // The diagonal row has to be free, above the zero tolerance and within the threshold of the
    // largest. With a largest entry of 3 and a threshold of 0.1, a diagonal of 0.5 is taken and
    // one of 0.2 is not.
    if (largest_size > zero_pivot_) {
      if (pos_of_row_[j] == kNone && std::abs(x[j]) > zero_pivot_ &&
          std::abs(x[j]) >= params_.pivot_threshold * largest_size) {
        row = j;
      }
      pivot = x[row];
    } else if (!zero_allowed) {
      return false;
    } else {
      // With nothing left in the column, the first row without a pivot is used. There is one,
      // because each accepted column takes exactly one row.
      if (row == kNone) row = std::ranges::find(pos_of_row_, kNone) - pos_of_row_.begin();
      // The static pivot is a lower bound on the magnitude, not a fixed value, and the sign of the
      // remainder is kept; zero counts as positive. Reading static_pivot is valid here because
      // run() allows zeros only when it is set.
      const double size = base::max_ignoring_nan(*params_.static_pivot, std::abs(x[row]));
      pivot = x[row] < 0 ? -size : size;
    }
    accept(j, row, pivot, reduced);
    return true;
  }

  void accept(Index j, Index row, double pivot, const Reduced& reduced) {
    // This must precede the loop below, which skips rows that have a position and so leaves the
    // pivot row itself out of L.
    pos_of_row_[row] = static_cast<Index>(lower_.size());
    col_of_pos_.push_back(j);
    row_of_pos_.push_back(row);
    pivots_.push_back(pivot);
    LuColumn& column = lower_.emplace_back();
    for (const Index i : reduced.touched) {
      const double value = reduced.x[i];
      // Exact zeros are dropped, since they would otherwise mark rows as touched in later columns
      // and change the order of ties.
      if (pos_of_row_[i] == kNone && value != 0) column.push_back({i, value * (1 / pivot)});
    }
  }

  const LuMatrix& matrix_;
  const LuParams& params_;
  double zero_pivot_;
  std::vector<Index> col_of_pos_;
  std::vector<Index> row_of_pos_;
  // The inverse of row_of_pos_, with kNone for a row that is still free.
  std::vector<Index> pos_of_row_;
  // By position, with rows in the numbering of the matrix, in the order of touch and without the
  // unit diagonal.
  std::vector<LuColumn> lower_;
  Values pivots_;
};

Values dense(const LuColumn& column, Index m) {
  Values values(m);
  // Adding instead of assigning treats repeated rows as from_columns does.
  for (const LuEntry& entry : column) values[entry.row] += entry.value;
  return values;
}

/// The solutions of B·x = b and Bᵀ·y = b for one fixed b, after checking their residuals.
Values checked_solutions(const Columns& columns, LuFactor& factor) {
  Values b(columns.size());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::sin(1.0 + i);
  Values x = b;
  Values y = b;
  EXPECT_EQ(outcome(factor.ftran(x)), "ok");
  EXPECT_EQ(outcome(factor.btran(y)), "ok");
  Values bx(b.size());
  Values by(b.size());
  // The products are formed from the entry lists and not from the factor, and repeated rows add up
  // by themselves. B·x collects by row, Bᵀ·y by column.
  for (std::size_t j = 0; j < columns.size(); ++j) {
    for (const LuEntry& entry : columns[j]) {
      bx[entry.row] += entry.value * x[j];
      by[j] += entry.value * y[entry.row];
    }
  }
  // The tolerance grows with the solution, because rounding errors in the product are proportional
  // to its entries.
  EXPECT_THAT(bx, Pointwise(DoubleNear(1e-11 * base::norm_inf(x)), b));
  EXPECT_THAT(by, Pointwise(DoubleNear(1e-11 * base::norm_inf(y)), b));
  x.insert(x.end(), y.begin(), y.end());
  return x;
}

TEST(LuMatrix, SumsRepeatedRowsAndDropsZeros) {
  const Columns columns = {{{1, 1}, {0, 4}, {1, -1}, {1, 2}}, {{1, 1}, {1, -1}}};
  const std::vector<std::size_t> starts = {0, 4, 6};
  const LuColumn entries = {{1, 1}, {0, 4}, {1, -1}, {1, 2}, {1, 1}, {1, -1}};
  // The nested and the flat form must agree. In column 0, row 1 sums to 1 - 1 + 2 = 2 and moves
  // behind row 0; in column 1 the entries cancel and the column is empty.
  for (const LuMatrix& matrix : {matrix_of(columns), *LuMatrix::from_columns(2, starts, entries)}) {
    EXPECT_THAT(copy_of(matrix.col(0).indices), ElementsAre(0, 1));
    EXPECT_THAT(copy_of(matrix.col(0).values), ElementsAre(4, 2));
    EXPECT_EQ(matrix.col(1).size(), 0u);
  }
}

TEST(Lu, ReportsBadInput) {
  const Columns unit = {{{0, 1}}, {{1, 1}}};
  LuFactor factor = *factor_of(unit);
  Values three(3);
  const std::string mismatch = to_string(DimensionMismatch{2, 3});
  // The two values of 1e308 are finite one by one and overflow only when added, so it is the sum
  // that has to be rejected.
  const std::pair<std::string, std::string> cases[] = {
      {outcome(LuMatrix::from_columns(2, Columns(3))), mismatch},
      {outcome(LuMatrix::from_columns(1, Columns{{{1, 1}}})),
       invalid("row index 1 out of range for dimension 1")},
      {outcome(LuMatrix::from_columns(1, Columns{{{0, 1e308}, {0, 1e308}}})),
       invalid("non-finite value")},
      {outcome(LuMatrix::from_csc(2, {0, 0}, {}, {})), invalid("col_ptr length != m+1")},
      {outcome(LuMatrix::from_csc(1, {0, 1}, {0}, {})),
       invalid("row_idx and values length mismatch")},
      {outcome(LuMatrix::from_csc(2, {0, 2, 1}, {0, 1}, {1, 1})), invalid("malformed col_ptr")},
      {outcome(LuMatrix::from_csc(1, {0, 1}, {1}, {1})), invalid("row index out of range")},
      {outcome(LuMatrix::from_csc(2, {0, 2, 2}, {1, 1}, {1, 1})),
       invalid("row indices not strictly ascending")},
      {outcome(factor_of(unit, {.pivot_threshold = 1.5})),
       invalid("LuParams::pivot_threshold must be in (0, 1], got 1.5")},
      {outcome(factor_of(unit, {.zero_pivot_tol = base::kNaN})),
       invalid("LuParams::zero_pivot_tol must be in [0, 1), got NaN")},
      {outcome(lu_factor(matrix_of(unit), {{0, 1, 2}})), mismatch},
      {outcome(factor.ftran(three)), mismatch},
      {outcome(factor.btran(three)), mismatch},
      {outcome(factor.replace_column(0, three)), mismatch},
      {outcome(factor.replace_column(2, Values(2))),
       invalid("leaving_slot 2 out of range for basis dimension 2")},
      {outcome(factor.forrest_tomlin_update(0, LuColumn{{2, 1}})),
       invalid("entering-column row 2 out of range for dimension 2")},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

TEST(Lu, SolvesWithTheMatrixAndItsTranspose) {
  std::mt19937 random(1);
  for (const Columns& columns : {Columns{}, random_columns(1, 1, random),
                                 random_columns(30, 90, random), random_columns(400, 1, random),
                                 random_columns(400, 4, random), integer_columns(60, random)}) {
    for (const double threshold : {1.0, 0.1}) {
      SCOPED_TRACE(testing::Message() << columns.size() << " columns, threshold " << threshold);
      LuFactor factor = *factor_of(columns, {.pivot_threshold = threshold});
      checked_solutions(columns, factor);
    }
  }
}

TEST(Lu, OrdersADenseColumnLastDespiteADenseRow) {
  constexpr Index kSize = 300;
  Columns arrow(kSize);
  for (Index j = 0; j < kSize; ++j) {
    // Row 0 lies in each column, so any two columns overlap and the pattern of BᵀB is full. Column
    // 0 is the one with entries in all rows, and its repeated entries in row 0 add up to 1 + 4 + 1
    // = 6.
    arrow[j].insert(arrow[j].end(), {{0, 1}, {j, 4}});
    arrow[0].push_back({j, 1});
  }
  EXPECT_EQ(lu_analyze(matrix_of(arrow))->perm.back(), 0);
}

TEST(Lu, PrefersTheDiagonalWithinTheThreshold) {
  const struct {
    double diagonal;
    double threshold;
    Index pivot_row;
  } cases[] = {{-3, 1.0, 2}, {2, 1.0, 0}, {0.5, 0.1, 2}, {0.2, 0.1, 0}};
  for (const auto& c : cases) {
    // Column 2 is eliminated first and so meets the threshold test unreduced, with 3 and -3 tied
    // in rows 0 and 1. At threshold 1 a diagonal of -3 ties and wins, while 2 loses to row 0, the
    // first of the tied rows.
    const LuMatrix matrix = matrix_of({{{0, 1}}, {{1, 1}}, {{0, 3}, {1, -3}, {2, c.diagonal}}});
    const auto factor = lu_factor(matrix, {{2, 1, 0}}, {.pivot_threshold = c.threshold});
    EXPECT_EQ(factor->row_of_pos()[0], c.pivot_row) << c.diagonal;
  }
}

TEST(Lu, NamesTheFirstNumericallyZeroColumn) {
  // Column 1 is twice column 0 but for 1e-14 in row 2, which is all that remains after the
  // reduction and counts as zero. Column 2 is empty and just as singular, but comes later.
  EXPECT_EQ(outcome(factor_in_natural_order({{{0, 1}, {1, 2}}, {{0, 2}, {1, 4}, {2, 1e-14}}, {}})),
            to_string(SingularBasis{1}));
}

TEST(Lu, GivesStaticPivotsToDependentRowsOnly) {
  // The zero column comes first and must leave row 0 to the column that needs it.
  const auto factor =
      factor_in_natural_order({{{0, -1e-20}}, {{0, 2}, {2, 1}}, {{1, 3}}}, {.static_pivot = 1e-12});
  EXPECT_THAT(copy_of(factor->col_of_pos()), ElementsAre(1, 2, 0));
  EXPECT_THAT(copy_of(factor->row_of_pos()), ElementsAre(0, 1, 2));
  // Reducing the postponed column by the one that pivots on row 0, whose multiplier in row 2 is
  // 0.5, turns -1e-20 into 5e-21 in row 2. The remainder is positive, and so is the static pivot.
  EXPECT_THAT((Values{factor->pivot(0), factor->pivot(1), factor->pivot(2)}),
              ElementsAre(2, 3, 1e-12));

  const auto tiny = factor_in_natural_order({{{1, -1e-20}}, {{0, 1}}}, {.static_pivot = 1e-12});
  EXPECT_EQ(tiny->pivot(1), -1e-12);
}

TEST(Lu, ChoosesThePivotRowsOfAPlainElimination) {
  // Entries of ±1 tie for the pivot at almost every step, and the grouped columns of L must not
  // change which of the tied rows comes first.
  std::mt19937 random(5);
  const struct {
    Index m;
    unsigned quarters;
  } squares[] = {{5, 2}, {8, 1}, {8, 2}, {12, 1}, {20, 1}};
  const struct {
    Index rows;
    Index cols;
  } saddle_points[] = {{7, 4}, {12, 8}, {20, 10}};
  std::vector<Columns> matrices;
  for (int sample = 0; sample < 250; ++sample) {
    for (const auto& shape : squares) {
      matrices.push_back(sign_columns(shape.m, shape.quarters, random));
    }
    for (const auto& shape : saddle_points) {
      matrices.push_back(saddle_point_columns(shape.rows, shape.cols, random));
    }
  }
  int disagreements = 0;
  for (std::size_t c = 0; c < matrices.size(); ++c) {
    const LuMatrix matrix = matrix_of(matrices[c]);
    const double largest = base::norm_inf(matrix.values());
    const std::vector<Index> order = lu_analyze(matrix)->perm;
    // Without a static pivot, the comparison for a singular matrix is about which column is named;
    // the other two settings carry on and compare the rows as well.
    const LuParams cases[] = {{},
                              {.static_pivot = 1e-13 * largest},
                              {.static_pivot = 1e-13 * largest, .pivot_threshold = 0.1}};
    for (const LuParams& params : cases) {
      const PivotChoice expected = PlainElimination(matrix, params).run(order);
      const PivotChoice actual = choice_of(lu_factor(matrix, {order}, params), largest);
      // The count rises for each mismatch, but only the first three are printed in full.
      if (actual != expected && ++disagreements <= 3) {
        ADD_FAILURE() << "matrix " << c << ", threshold " << params.pivot_threshold << ": "
                      << actual << " instead of " << expected;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(Lu, RefusesToSolveWithAZeroPivot) {
  // The empty column 0 is put off until column 1 has taken row 0, so it ends at position 1 and row
  // 1 with a pivot of exactly zero.
  LuFactor factor = *factor_in_natural_order({{}, {{0, 2}}}, {.static_pivot = 0.0});
  Values rhs = {1, 2};
  EXPECT_EQ(outcome(factor.ftran(rhs)), to_string(SingularBasis{1}));
  EXPECT_EQ(outcome(factor.btran(rhs)), to_string(SingularBasis{1}));
  // A refused solve must not have touched the right side, which the solves otherwise overwrite.
  EXPECT_THAT(rhs, ElementsAre(1, 2));
}

TEST(LuUpdate, AgreesWithAFreshFactorUntilTheUpdatesAreUsedUp) {
  std::mt19937 random(2);
  for (const Index m : {5, 120}) {
    Columns columns = random_columns(m, 2, random);
    LuFactor factor = *factor_of(columns);
    for (int update = 0; update < 64; ++update) {
      // As in the simplex method, the column leaves on which the entering one leans most.
      const LuColumn entering = random_column(m, 3, random);
      Values weights = dense(entering, m);
      ASSERT_TRUE(factor.ftran(weights));
      const auto smaller = [](double a, double b) { return std::abs(a) < std::abs(b); };
      // The weights are B⁻¹ times the entering column, and a replacement multiplies the
      // determinant by the weight of the leaving slot. Taking the largest keeps the basis far from
      // singular.
      const auto slot = std::max_element(weights.begin(), weights.end(), smaller) - weights.begin();
      ASSERT_EQ(outcome(factor.replace_column(slot, dense(entering, m))), "ok");
      columns[slot] = entering;
    }
    LuFactor fresh = *factor_of(columns);
    const Values expected = checked_solutions(columns, fresh);
    EXPECT_THAT(checked_solutions(columns, factor),
                Pointwise(DoubleNear(1e-10 * base::norm_inf(expected)), expected));
    // Putting column 0 back in its own place changes nothing in the matrix, so this refusal comes
    // from the 64 updates already made.
    EXPECT_EQ(outcome(factor.replace_column(0, dense(columns[0], m))), "NeedsRefactor");
  }
}

TEST(LuUpdate, ChangesNothingWhenItRefuses) {
  constexpr Index kSize = 40;
  std::mt19937 random(3);
  const Columns columns = random_columns(kSize, 3, random);
  LuFactor factor = *factor_of(columns);
  for (Index slot = 0; slot < kSize; ++slot) {
    const Values before = checked_solutions(columns, factor);
    Values huge = dense(columns[slot], kSize);
    for (double& value : huge) value *= 1e12;
    Values not_a_number = dense(columns[slot], kSize);
    not_a_number[0] = base::kNaN;
    // A copy of the next column would put the same column into the basis twice.
    const Values dependent = dense(columns[(slot + 1) % kSize], kSize);
    for (const Values& entering : {Values(kSize), dependent, huge, not_a_number}) {
      ASSERT_EQ(outcome(factor.replace_column(slot, entering)), "NeedsRefactor");
    }
    // The comparison is exact, so a refused update may not disturb even the last bit of the
    // factor.
    ASSERT_EQ(checked_solutions(columns, factor), before);
    // Replacing a column by itself succeeds, so the next slot is tried on a factor with one more
    // update behind it. The 40 slots stay within the 64 updates that the test above gets through.
    ASSERT_EQ(outcome(factor.replace_column(slot, dense(columns[slot], kSize))), "ok");
  }
}

}  // namespace
}  // namespace orvex
