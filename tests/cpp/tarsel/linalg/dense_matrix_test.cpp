/*
 * Tests dense factorization, products and eigenvalues on inputs whose results can be worked out by
 * hand or verified by multiplying back. Matrices are written as flat column-major lists. Targets
 * are often filled with NaN or a marker value first, which exposes entries that are read too early
 * or left unwritten. Spectrum runs the eigensolver once in its constructor and keeps its outputs
 * together for the eigenvalue tests.
 */
#include "tarsel/linalg/dense_matrix.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "base/extrema.h"
#include "support/vectors.h"
#include "tarsel/linalg/blas1.h"
#include "tarsel/linalg/multi_vector_matrix.h"
#include "tarsel/linalg/symmetric_eigen.h"

namespace tarsel::testing {
namespace {

using base::kInfinity;
using base::kNaN;
using ::testing::ElementsAre;

// Writes the whole square including the triangle that a symmetric matrix does not use, so a test
// can put a different value there.
void assign(DenseMatrix& matrix, const Numbers& column_major) {
  std::ranges::copy(column_major, matrix.values_mut().begin());
}

TEST(Cholesky, SolvesWithTheGramMatrixOfAColumnSet) {
  const MultiVectorMatrix v(
      3, {shared_dense({1, 0, 0}), shared_dense({2, 3, 0}), shared_dense({-1, 1, 2})});
  DenseSymMatrix gram(3);
  assign(gram, Numbers(9, kNaN));
  // A zero factor for the old content must ignore it, or the NaNs would spread. The second update
  // yields −0.5 + 0.5·3 = 1 times Vᵀ·V, so both factors are exercised.
  gram.rank_update_transpose(v, v, 3.0, 0.0);
  gram.rank_update_transpose(v, v, -0.5, 0.5);

  // V is upper triangular with a positive diagonal, so the factor of Vᵀ·V is Vᵀ.
  DenseGenMatrix factor(3, 3);
  assign(factor, Numbers(9, kNaN));
  ASSERT_TRUE(factor.compute_cholesky_factor(gram));
  EXPECT_THAT(numbers(factor.values()), is_near({1, 2, -1, 0, 3, 1, 0, 0, 2}));

  DenseVector b = dense({2, 31, 19});
  // Vᵀ·V has the rows (1, 2, −1), (2, 13, 1) and (−1, 1, 6), which map (1, 2, 3) to (2, 31, 19).
  EXPECT_THAT(numbers(factor.cholesky_solve_vector(b)), is_near({1, 2, 3}));
  DenseGenMatrix several(3, 2);
  assign(several, {-1, 1, 6, 2, 31, 19});
  factor.cholesky_solve_matrix(several);
  EXPECT_THAT(numbers(several.values()), is_near({0, 0, 1, 1, 2, 3}));
}

TEST(Cholesky, RefusesWhatIsNotPositiveDefinite) {
  // Only the lower triangle counts: the first case has 2 there and 0 above, giving the pivot 1 − 4
  // = −3, while the upper triangle alone would look like the identity. The second case has the
  // pivot 1 − 1 = 0.
  for (const Numbers& entries : std::vector<Numbers>{
           {1, 2, 0, 1}, {1, 1, 0, 1}, {0, 0, 0, 1}, {1, kNaN, 0, 1}, {1, 0, 0, kInfinity}}) {
    DenseSymMatrix a(2);
    assign(a, entries);
    DenseGenMatrix factor(2, 2);
    EXPECT_FALSE(factor.compute_cholesky_factor(a));
    EXPECT_FALSE(factor.initialized());
  }
  EXPECT_TRUE(DenseGenMatrix(0, 0).compute_cholesky_factor(DenseSymMatrix(0)));
}

TEST(MultiVectorMatrix, ProductsLeaveSharedColumnsAlone) {
  const MultiVectorMatrix u(2, {shared_dense({1, 2}), shared_dense({0, -1})});
  DenseGenMatrix c(2, 1);
  assign(c, {3, 4});
  MultiVectorMatrix v(2, 1);
  EXPECT_FALSE(v.has_valid_numbers());
  // Keeping a multiple of the old content needs columns that are set; with a zero factor, as in
  // the next call, unset columns are allowed.
  EXPECT_THAT([&] { v.add_product_with_dense(u, c, 1, 1); }, fails_with("column is unset"));

  v.add_product_with_dense(u, c, 2.0, 0.0);
  // Holds on to the column so that the next product has to write to a new vector. u·c is (3, 2),
  // so the old column stays (6, 4) and the new one is (3 − 18, 2 − 12).
  const SharedVector first = v.cols()[0];
  v.add_product_with_dense(u, c, 1.0, -3.0);
  EXPECT_THAT(read_flat(*first), ElementsAre(6, 4));
  EXPECT_THAT(read_flat(v.column(0)), ElementsAre(-15, -10));
}

struct Spectrum {
  explicit Spectrum(const Numbers& a)
      : n(std::lround(std::sqrt(a.size()))),
        values(n),
        vectors(n * n),
        converged(symmetric_eigen(a, n, values, vectors)) {}

  [[nodiscard]] std::span<const double> vector(std::size_t k) const {
    return std::span(vectors).subspan(k * n, n);
  }

  std::size_t n;
  Numbers values;
  Numbers vectors;
  // Must stay the last member: its initializer runs the solver, which writes into `values` and
  // `vectors`.
  bool converged;
};

TEST(SymmetricEigen, GivesOrthonormalEigenpairsOfTheSymmetricPartInAscendingOrder) {
  for (const std::size_t n : {0, 1, 2, 7, 30}) {
    Numbers a(n * n);
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = 10 * std::sin(1.0 + k * k);
    const Spectrum spectrum(a);
    ASSERT_TRUE(spectrum.converged);
    EXPECT_TRUE(std::ranges::is_sorted(spectrum.values));
    for (std::size_t k = 0; k < n; ++k) {
      const auto v = spectrum.vector(k);
      for (std::size_t i = 0; i < n; ++i) {
        double image = 0;
        // The input is not symmetric, so the product uses the mean of a and its transpose, the
        // matrix whose eigenpairs are expected.
        for (std::size_t j = 0; j < n; ++j) image += 0.5 * (a[i + j * n] + a[j + i * n]) * v[j];
        EXPECT_NEAR(image, spectrum.values[k] * v[i], 1e-11);
        EXPECT_NEAR(blas1::dot(v, spectrum.vector(i)), i == k ? 1 : 0, 1e-13);
      }
    }
  }
}

TEST(SymmetricEigen, WorksWhereSquaresOverflowOrUnderflow) {
  const double half_root = std::sqrt(0.5);
  // The eigenvalues are k and 2k. Squaring 1.5e154 overflows and squaring 1e-160 leaves the normal
  // range; 2·8e307 is just below the largest double, and 1e-310 is itself subnormal.
  for (const double k : {1.0, 1e154, 1e-160, 8e307, 1e-310}) {
    const Spectrum spectrum({1.5 * k, 0.5 * k, 0.5 * k, 1.5 * k});
    EXPECT_TRUE(spectrum.converged);
    EXPECT_THAT((Numbers{spectrum.values[0] / k, spectrum.values[1] / k}), is_near({1, 2}));
    EXPECT_THAT(spectrum.vectors, is_near({half_root, -half_root, half_root, half_root}));
  }
}

TEST(SymmetricEigen, KeepsEqualEigenvaluesInTheirDiagonalOrder) {
  // Both eigenvalues 1 come before the 3, and their unit vectors keep the order of diagonal
  // positions 1 and 2.
  EXPECT_THAT(Spectrum({3, 0, 0, 0, 1, 0, 0, 0, 1}).vectors,
              ElementsAre(0, 1, 0, 0, 0, 1, 1, 0, 0));
  EXPECT_TRUE(Spectrum(Numbers(4)).converged);
}

TEST(SymmetricEigen, AnswersFalseWithoutAReliableSpectrum) {
  EXPECT_FALSE(Spectrum({kInfinity}).converged);
  EXPECT_FALSE(Spectrum({kNaN, 0, 0, 1}).converged);
  // The entries are finite, but the larger eigenvalue would be 3e308, beyond the range of double.
  EXPECT_FALSE(Spectrum(Numbers(4, 1.5e308)).converged);
  Numbers values(1, 7.0);
  Numbers vectors(4, 7.0);
  // One slot for two eigenvalues is refused before anything is written, so the 7.0 markers
  // survive.
  EXPECT_FALSE(symmetric_eigen(Numbers(4), 2, values, vectors));
  EXPECT_THAT(vectors, ::testing::Each(7.0));
}

}  // namespace
}  // namespace tarsel::testing
