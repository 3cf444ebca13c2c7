#include "orvex/numeric/factor_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "orvex/numeric/substitution.h"

namespace orvex {
namespace {

/// The right-hand sides that share one pass over the factor.
constexpr std::size_t kBlockColumns = 8;
/// Fewer right-hand sides are refined one at a time, which takes less memory.
constexpr std::size_t kManyColumns = 16;

constexpr int kMostCorrections = 10;
constexpr int kMostStalls = 2;
constexpr double kDivergenceFactor = 100.0;

template <class Visitor>
void for_each_block(std::span<double> rhs, std::size_t block_size, Visitor&& visit) {
  for (std::size_t begin = 0; begin < rhs.size(); begin += block_size) {
    visit(rhs.subspan(begin, std::min(block_size, rhs.size() - begin)));
  }
}

/// The 2-norm, summed in units of the largest magnitude: the squares of entries beyond 1e154 would
/// overflow, and those of entries below 1e-154 vanish, as where a tiny diagonal entry's scaling
/// gives a first solution of 1e280 that refinement must still correct.
double norm_2(std::span<const double> x) {
  const double largest = base::norm_inf(x);
  if (!(largest > 0.0) || !std::isfinite(largest)) return largest;
  const double unit = 1.0 / largest;
  double sum = 0.0;
  for (const double value : x) sum += (value * unit) * (value * unit);
  return largest * std::sqrt(sum);
}

/// Sets r = b − A·x and returns its 2-norm.
double residual(const CscMatrix& matrix, std::span<const double> b, std::span<const double> x,
                std::span<double> r) {
  matrix.sym_matvec(x.data(), r.data(), [&](Index i, double product) { return b[i] - product; });
  return norm_2(r);
}

/// The refinement of one right-hand side.
struct Refinement {
  std::span<const double> b;
  std::span<double> x;
  std::span<double> best;
  double tolerance = 0.0;
  double best_norm = 0.0;
  int stalls = 0;

  /// Measures the first solution, which is in `best`. Returns whether it needs a correction.
  bool start(const CscMatrix& matrix, std::span<double> r) {
    const double size = norm_2(b);
    tolerance =
        std::sqrt(static_cast<double>(b.size())) * base::kEpsilon * (size > 0.0 ? size : 1.0);
    best_norm = residual(matrix, b, best, r);
    if (best_norm < tolerance) return false;
    std::copy(best.begin(), best.end(), x.begin());
    return true;
  }

  /// Applies a correction, which `r` may overlay. Returns whether another is needed.
  bool correct(const CscMatrix& matrix, std::span<const double> correction, std::span<double> r) {
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += correction[i];
    const double norm = residual(matrix, b, x, r);
    if (norm < best_norm) {
      std::copy(x.begin(), x.end(), best.begin());
      best_norm = norm;
      stalls = 0;
      return norm >= tolerance;
    }
    return ++stalls < kMostStalls && !(norm > kDivergenceFactor * best_norm);
  }
};

}  // namespace

void FactorSolver::solve(const NumericFactor& factor, std::span<double> rhs) {
  for_each_block(rhs, kBlockColumns * factor.n(), [&](auto block) { solve_block(factor, block); });
}

void FactorSolver::solve_refined(const CscMatrix& matrix, const NumericFactor& factor,
                                 std::span<double> rhs) {
  const std::size_t n = factor.n();
  const std::size_t columns = rhs.size() < kManyColumns * n ? 1 : kBlockColumns;
  for_each_block(rhs, columns * n, [&](auto block) { refine_block(matrix, factor, block); });
}

void FactorSolver::solve_block(const NumericFactor& factor, std::span<double> block) {
  const std::size_t n = factor.n();
  const std::size_t front_rows = padded(factor.statistics.largest_front);
  double* z = substitution_work_.room_for<double>(front_rows + block.size());
  double* w = z + front_rows;
  const Index* perm = factor.perm.data();
  const double* scale = factor.scale.data();
  for (std::size_t first = 0; first < block.size(); first += n) {
    for (std::size_t k = 0; k < n; ++k) w[first + k] = block[first + perm[k]] * scale[k];
  }
  substitute(factor, w, block.size() / n, z);
  for (std::size_t first = 0; first < block.size(); first += n) {
    for (std::size_t k = 0; k < n; ++k) block[first + perm[k]] = w[first + k] * scale[k];
  }
}

void FactorSolver::refine_block(const CscMatrix& matrix, const NumericFactor& factor,
                                std::span<double> block) {
  const std::size_t n = factor.n();
  double* work = refinement_work_.room_for<double>(3 * block.size());
  const std::span b(work, block.size());
  const std::span x(work + block.size(), block.size());
  const std::span residuals(work + 2 * block.size(), block.size());
  const auto column = [n](std::span<double> all, std::size_t c) { return all.subspan(c * n, n); };
  std::copy(block.begin(), block.end(), b.begin());
  solve_block(factor, block);

  // The columns that are still being refined, and their residuals, are kept at the front.
  std::array<Refinement, kBlockColumns> active;
  std::size_t count = 0;
  for (std::size_t c = 0; c < block.size() / n; ++c) {
    active[count] = {.b = column(b, c), .x = column(x, c), .best = column(block, c)};
    if (active[count].start(matrix, column(residuals, count))) ++count;
  }
  for (int pass = 0; pass < kMostCorrections && count > 0; ++pass) {
    solve_block(factor, residuals.first(count * n));
    const std::size_t corrected = std::exchange(count, 0);
    for (std::size_t c = 0; c < corrected; ++c) {
      if (active[c].correct(matrix, column(residuals, c), column(residuals, count))) {
        active[count++] = active[c];
      }
    }
  }
}

}  // namespace orvex
