#include "tarsel/linalg/symmetric_eigen.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"

namespace tarsel {
namespace {

constexpr int kMaxSweeps = 50;
/// Converged once the squares off the diagonal are less than this share of all squares.
constexpr double kOffDiagonalShare = 1e-28;
constexpr double kNegligible = 1e-300;

/// A plane rotation.
struct Rotation {
  double c;
  double s;

  /// The smaller of the rotations that annihilate a_pq in [a_pp a_pq; a_pq a_qq].
  static Rotation annihilating(double a_pp, double a_pq, double a_qq) {
    const double theta = (a_qq - a_pp) / (a_pq + a_pq);
    const double root = std::sqrt(theta * theta + 1.0);
    const double t = 1.0 / (theta >= 0.0 ? theta + root : theta - root);
    const double cosine = 1.0 / std::sqrt(t * t + 1.0);
    return {cosine, t * cosine};
  }

  void apply(double& x, double& y) const {
    const double old_x = x;
    const double old_y = y;
    x = c * old_x - s * old_y;
    y = s * old_x + c * old_y;
  }
};

/// A symmetric matrix A on its way to diagonal form, and the product V of the rotations so far.
class JacobiIteration {
 public:
  /// Starts from the symmetric part of a·2^−exponent.
  JacobiIteration(std::span<const double> input, std::size_t n, int exponent)
      : n_(n), a_(n * n), v_(n * n) {
    for (std::size_t j = 0; j < n; ++j) {
      v_[j + j * n] = 1.0;
      for (std::size_t i = j; i < n; ++i) {
        const double lower = std::ldexp(input[i + j * n], -exponent);
        const double upper = std::ldexp(input[j + i * n], -exponent);
        a(i, j) = (lower + upper) * 0.5;
        a(j, i) = a(i, j);
      }
    }
  }

  /// Sweeps until A is diagonal; false if it does not get there.
  bool run() {
    const double tolerance = std::max(blas1::dot(a_, a_) * kOffDiagonalShare, kNegligible);
    for (int sweeps = 0; off_diagonal_squares() >= tolerance; ++sweeps) {
      if (sweeps == kMaxSweeps) return false;
      for (std::size_t p = 0; p < n_; ++p) {
        for (std::size_t q = p + 1; q < n_; ++q) annihilate(p, q);
      }
    }
    return true;
  }

  /// The diagonal times 2^exponent in ascending order, and the matching columns of V.
  void write_spectrum(int exponent, std::span<double> eigenvalues, std::span<double> eigenvectors) {
    std::vector<std::size_t> order(n_);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [this](std::size_t i, std::size_t j) {
      return std::pair(a(i, i), i) < std::pair(a(j, j), j);
    });
    for (std::size_t k = 0; k < n_; ++k) {
      eigenvalues[k] = std::ldexp(a(order[k], order[k]), exponent);
      std::copy_n(&v_[order[k] * n_], n_, &eigenvectors[k * n_]);
    }
  }

 private:
  double& a(std::size_t i, std::size_t j) { return a_[i + j * n_]; }

  double off_diagonal_squares() {
    double sum = 0.0;
    for (std::size_t j = 0; j < n_; ++j) {
      for (std::size_t i = 0; i < n_; ++i) {
        if (i != j) sum += a(i, j) * a(i, j);
      }
    }
    return sum;
  }

  void rotate_columns(Rotation rotation, std::vector<double>& matrix, std::size_t p,
                      std::size_t q) const {
    double* const first = &matrix[p * n_];
    double* const second = &matrix[q * n_];
    for (std::size_t k = 0; k < n_; ++k) rotation.apply(first[k], second[k]);
  }

  void annihilate(std::size_t p, std::size_t q) {
    if (std::abs(a(q, p)) < kNegligible) return;
    const Rotation rotation = Rotation::annihilating(a(p, p), a(q, p), a(q, q));
    rotate_columns(rotation, a_, p, q);
    rotate_columns(rotation, v_, p, q);

    // Only where the two rows cross the two columns is there more to compute: by symmetry, the
    // rest of the rotated rows equals the rotated columns.
    rotation.apply(a(p, p), a(q, p));
    rotation.apply(a(p, q), a(q, q));
    a(q, p) = 0.0;
    a(p, q) = 0.0;
    for (std::size_t k = 0; k < n_; ++k) {
      a(p, k) = a(k, p);
      a(q, k) = a(k, q);
    }
  }

  std::size_t n_;
  std::vector<double> a_;
  std::vector<double> v_;
};

}  // namespace

bool symmetric_eigen(std::span<const double> a, std::size_t n, std::span<double> eigenvalues,
                     std::span<double> eigenvectors) {
  if (eigenvalues.size() != n || a.size() != n * n || eigenvectors.size() != n * n) return false;
  const double largest = base::norm_inf(a);
  if (!std::isfinite(largest)) {
    std::fill(eigenvalues.begin(), eigenvalues.end(), base::kNaN);
    std::fill(eigenvectors.begin(), eigenvectors.end(), base::kNaN);
    return false;
  }

  // Scaling by a power of two is exact, and keeps the sums of squares within range.
  const int exponent = largest > 0.0 ? std::ilogb(largest) : 0;
  JacobiIteration iteration(a, n, exponent);
  const bool converged = iteration.run();
  iteration.write_spectrum(exponent, eigenvalues, eigenvectors);
  return converged && base::all_finite(eigenvalues);
}

}  // namespace tarsel
