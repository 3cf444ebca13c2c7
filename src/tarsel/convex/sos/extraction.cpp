/*
 * Reads the global minimizers of a polynomial problem off the multipliers of its solved
 * relaxation. The multipliers, taken as moments, fill a moment matrix whose numerical rank must
 * equal that of its lower-degree part. The eigenpairs of that lower part then give a basis in
 * which multiplication by each variable is a small matrix, and the eigenvectors these matrices
 * share yield the points. One point that fails the feasibility and objective test rejects them
 * all.
 */
#include "tarsel/convex/sos/extraction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace tarsel::convex {
namespace {

constexpr double kNegligibleEigenvalue = 1e-12;
constexpr double kAlwaysCounts = 0.01;
constexpr double kNeverCounts = 1e-9;
constexpr double kLeastGap = 100.0;

/// A candidate may miss a constraint or the bound by this fraction of 1 + the size of the terms.
constexpr double kCandidateTolerance = 1e-4;

using Points = std::vector<std::vector<double>>;

/// The moments of the candidate measure, signed so that its mass is positive.
class Moments {
 public:
  // Rows are numbered in the map's ascending order, so y[0] belongs to the constant monomial,
  // whose moment is the mass. The map is held by reference and must outlive this object.
  Moments(const SosRelaxation& relaxation, ConstSlice y)
      : rows_(relaxation.row_of_monomial), y_(y), sign_(y[0] < 0.0 ? -1.0 : 1.0) {}

  /// Entry (a, b) is the moment of basis[a]·basis[b]·factor.
  RowMatrix matrix(const std::vector<Monomial>& basis, const Monomial& factor) const {
    RowMatrix M(basis.size(), basis.size());
    for (std::size_t a = 0; a < basis.size(); ++a) {
      const Monomial left = monomial_product(basis[a], factor);
      for (std::size_t b = 0; b < basis.size(); ++b) {
        // The lookup throws for a monomial without a row. Two monomials below order d and one
        // variable reach degree 2d − 1 at most, which the rows cover.
        M(a, b) = sign_ * y_[rows_.at(monomial_product(left, basis[b]))];
      }
    }
    return M;
  }

 private:
  const std::map<Monomial, std::size_t>& rows_;
  ConstSlice y_;
  double sign_;
};

/// The rows of a W with W·M·Wᵀ = I, from the `rank` largest eigenpairs of M.
RowMatrix whitening(const Spectrum& M, std::size_t rank) {
  const std::size_t order = M.values.size();
  RowMatrix W(rank, order);
  for (std::size_t k = 0; k < rank; ++k) {
    const std::size_t pair = order - 1 - k;
    // The floor keeps the division below finite when a counted eigenvalue is zero or slightly
    // negative.
    const double root = std::sqrt(std::max(M.values[pair], kNegligibleEigenvalue));
    axpy(1.0 / root, M.vectors.row(pair), W.row(k));
  }
  return W;
}

/// The atoms of a flat measure; none when an eigendecomposition fails. The matrices that multiply
/// by each variable share their eigenvectors, one per atom, and a generic combination finds them.
Points atoms(const Moments& moments, const std::vector<Monomial>& basis, std::size_t rank) {
  const Monomial& constant = basis.front();
  const std::optional<Spectrum> M = spectrum(moments.matrix(basis, constant));
  if (!M) return {};
  const RowMatrix W = whitening(*M, rank);

  std::vector<RowMatrix> multiplications;
  RowMatrix combination(rank, rank);
  for (std::size_t i = 0; i < constant.size(); ++i) {
    Monomial variable = constant;
    variable[i] = 1;
    multiplications.push_back(congruence(W, moments.matrix(basis, variable)));
    // Unequal weights separate points that a plain sum would merge: (1, 0) and (0, 1) both sum to
    // 1, but here they give 1 and √2.
    axpy(std::sqrt(static_cast<double>(i + 1)), multiplications[i].values(), combination.values());
  }
  const std::optional<Spectrum> shared = spectrum(combination);
  if (!shared) return {};

  Points points(rank);
  for (const RowMatrix& multiplication : multiplications) {
    // Each pass appends one coordinate to every point; using the same eigenvectors for all
    // variables keeps index j on the same point.
    const RowMatrix diagonalized = congruence(shared->vectors, multiplication);
    for (std::size_t j = 0; j < rank; ++j) points[j].push_back(diagonalized(j, j));
  }
  return points;
}

// For x² − 1 at x = 1 the size is 2, so a miss of up to 3e-4 passes.
double allowance(const Polynomial::Evaluation& at) { return kCandidateTolerance * (at.size + 1.0); }

bool is_minimizer(const SosProblem& problem, double gamma, ConstSlice x) {
  const auto is_nonnegative = [x](const Polynomial& p) {
    const Polynomial::Evaluation at = p.evaluate(x);
    return at.value >= -allowance(at);
  };
  const auto equals = [x](const Polynomial& p, double target) {
    const Polynomial::Evaluation at = p.evaluate(x);
    return std::abs(at.value - target) <= allowance(at);
  };
  return std::ranges::all_of(problem.inequalities, is_nonnegative) &&
         std::ranges::all_of(problem.equalities,
                             [&](const Polynomial& h) { return equals(h, 0.0); }) &&
         equals(problem.objective, gamma);
}

}  // namespace

std::size_t numerical_rank(const RowMatrix& matrix) {
  const std::optional<Spectrum> eigen = spectrum(matrix);
  if (!eigen) return matrix.rows();
  if (eigen->values.empty() || eigen->values.back() <= kNegligibleEigenvalue) return 0;
  std::vector<double> relative(eigen->values.rbegin(), eigen->values.rend());
  for (double& value : relative) value /= eigen->values.back();
  // The values descend, so this drops only a tail, negative values included, and leaves no zero
  // divisor for the gaps.
  std::erase_if(relative, [](double value) { return value <= kNeverCounts; });

  std::size_t rank = relative.size();
  double widest_gap = kLeastGap;
  for (std::size_t k = 1; k < relative.size(); ++k) {
    const double gap = relative[k - 1] / relative[k];
    // For 1, 0.5, 1e-3, 1e-6 the gaps are 2, 500 and 1000: the cut falls at rank 2 first, then
    // moves to 3. Of equal gaps the first wins.
    if (relative[k] < kAlwaysCounts && gap > widest_gap) {
      widest_gap = gap;
      rank = k;
    }
  }
  return rank;
}

SosExtraction sos_extract(const NormalizedSosProblem& problem, const SosRelaxation& relaxation,
                          ConstSlice y, double gamma) {
  const Moments moments(relaxation, y);
  const Monomial& constant = relaxation.moment_basis.front();
  const std::size_t rank = numerical_rank(moments.matrix(relaxation.moment_basis, constant));
  if (relaxation.order == 0) return {.rank = rank, .is_exact = true};

  std::vector<Monomial> lower_basis;
  // Copying keeps the order, so the constant stays in front, where `atoms` expects it.
  std::ranges::copy_if(relaxation.moment_basis, std::back_inserter(lower_basis),
                       [&](const Monomial& m) { return total_degree(m) < relaxation.order; });
  // With one variable and order 2 this compares the matrix over 1, x, x² with the one over 1, x;
  // two distinct points give both rank 2.
  if (numerical_rank(moments.matrix(lower_basis, constant)) != rank) return {};

  Points candidates = atoms(moments, lower_basis, rank);
  const auto minimizes = [&](ConstSlice x) { return is_minimizer(problem, gamma, x); };
  if (!std::ranges::all_of(candidates, minimizes)) return {};
  return {.minimizers = std::move(candidates), .rank = rank, .is_exact = true};
}

}  // namespace tarsel::convex
