#include "tarsel/convex/row_scaling.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace tarsel::convex {
namespace {

/// Rows whose 2-norm lies in [2⁻¹⁰, 2⁴¹) are of moderate size. A small row weighs little in the
/// absolute test, so that rows of 2⁻²⁰ next to rows of 1 already end loose enough to move the
/// objective; a large one does harm only once the relative test against it judges the others,
/// beyond some 10¹⁶.
constexpr int kLeastModerateExponent = -10;
constexpr int kLargestModerateExponent = 40;
/// So that every factor is a normal number.
constexpr int kLargestExponent = 1022;

/// The largest finite |entry| of each row, 0 where there is none.
std::vector<double> largest_entries(std::span<const Triplet> M, std::size_t row_count) {
  std::vector<double> largest(row_count, 0.0);
  for (const Triplet& entry : M) {
    const double size = std::abs(entry.value);
    if (std::isfinite(size)) largest[entry.row] = std::max(largest[entry.row], size);
  }
  return largest;
}

/// For each row, ‖row‖₂ = 2^e·√Σ(v·2⁻ᵉ)² with 2^e the power of two at or below its largest entry,
/// so that every square lies in [0, 4). The exponents e, and the roots √Σ(v·2⁻ᵉ)² in [1, 2·√k)
/// for k entries; a row without a finite nonzero entry has the root 0.
struct ScaledNorms {
  std::vector<int> exponents;
  std::vector<double> roots;
};

ScaledNorms scaled_norms(std::span<const Triplet> M, std::size_t row_count) {
  const std::vector<double> largest = largest_entries(M, row_count);
  ScaledNorms norms{std::vector<int>(row_count, 0), std::vector<double>(row_count, 0.0)};
  for (std::size_t i = 0; i < row_count; ++i) {
    if (largest[i] > 0.0) norms.exponents[i] = std::ilogb(largest[i]);
  }
  for (const Triplet& entry : M) {
    const double scaled = std::ldexp(entry.value, -norms.exponents[entry.row]);
    if (std::isfinite(scaled)) norms.roots[entry.row] += scaled * scaled;
  }
  for (double& root : norms.roots) root = std::sqrt(root);
  return norms;
}

/// The k with 2ᵏ ≤ ‖row‖₂ < 2ᵏ⁺¹ for each row; nothing for a row without a finite nonzero entry.
std::vector<std::optional<int>> norm_exponents(std::span<const Triplet> M, std::size_t row_count) {
  const ScaledNorms norms = scaled_norms(M, row_count);
  std::vector<std::optional<int>> exponents(row_count);
  for (std::size_t i = 0; i < row_count; ++i) {
    if (norms.roots[i] > 0.0) exponents[i] = norms.exponents[i] + std::ilogb(norms.roots[i]);
  }
  return exponents;
}

/// The least power of two that brings the norm into [2⁻¹⁰, 2⁴¹), or the one that brings it into
/// [1, 2).
double factor_for(std::optional<int> exponent, RowScaling::Sizes sizes) {
  if (!exponent) return 1.0;
  const int target = sizes == RowScaling::Sizes::Unit
                         ? 0
                         : std::clamp(*exponent, kLeastModerateExponent, kLargestModerateExponent);
  return std::ldexp(1.0, std::clamp(target - *exponent, -kLargestExponent, kLargestExponent));
}

std::vector<double> row_factors(std::span<const Triplet> M, std::size_t row_count,
                                RowScaling::Sizes sizes) {
  std::vector<double> factors;
  for (const std::optional<int> exponent : norm_exponents(M, row_count)) {
    factors.push_back(factor_for(exponent, sizes));
  }
  return factors;
}

/// The rows of a cone other than the orthant take one factor, so that the block stays in its cone;
/// it is the factor of the block's largest row.
std::vector<double> inequality_factors(const ConvexProblem& problem,
                                       std::span<const ConeSpec> cones, RowScaling::Sizes sizes) {
  const std::vector<std::optional<int>> exponents = norm_exponents(problem.G, problem.m_ineq());
  std::vector<double> factors;
  factors.reserve(exponents.size());
  auto next = exponents.begin();
  for (const ConeSpec& cone : cones) {
    const auto block = std::span(next, next + static_cast<std::ptrdiff_t>(cone.rows()));
    next += static_cast<std::ptrdiff_t>(cone.rows());
    if (cone.kind == ConeKind::Nonneg) {
      for (const std::optional<int> exponent : block) {
        factors.push_back(factor_for(exponent, sizes));
      }
      continue;
    }
    if (block.empty()) continue;
    const std::optional<int> largest = std::ranges::max(block);  // nothing is below any exponent
    factors.insert(factors.end(), block.size(), factor_for(largest, sizes));
  }
  return factors;
}

void scale_system(ConstSlice factors, std::vector<Triplet>& M, std::vector<double>& rhs) {
  for (Triplet& entry : M) entry.value *= factors[entry.row];
  for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] *= factors[i];
}

/// Entries beyond the factors stay as they are.
void multiply(ConstSlice factors, std::vector<double>& v) {
  for (std::size_t i = 0; i < std::min(v.size(), factors.size()); ++i) v[i] *= factors[i];
}

void divide(ConstSlice factors, std::vector<double>& v) {
  for (std::size_t i = 0; i < std::min(v.size(), factors.size()); ++i) v[i] /= factors[i];
}

bool all_one(ConstSlice factors) {
  return std::ranges::all_of(factors, [](double factor) { return factor == 1.0; });
}

}  // namespace

std::vector<double> unit_row_factors(std::span<const Triplet> M, std::size_t row_count) {
  return row_factors(M, row_count, RowScaling::Sizes::Unit);
}

double row_norm(std::span<const Triplet> row) {
  double largest = 0.0;
  for (const Triplet& entry : row) {
    if (std::isfinite(entry.value)) largest = std::max(largest, std::abs(entry.value));
  }
  if (!(largest > 0.0)) return 0.0;
  const int exponent = std::ilogb(largest);
  double sum = 0.0;
  for (const Triplet& entry : row) {
    const double scaled = std::ldexp(entry.value, -exponent);
    if (std::isfinite(scaled)) sum += scaled * scaled;
  }
  return std::ldexp(std::sqrt(sum), exponent);
}

RowScaling::RowScaling(const ConvexProblem& problem, Sizes sizes)
    : RowScaling(problem, std::array{ConeSpec::nonneg(problem.m_ineq())}, sizes) {}

RowScaling::RowScaling(const ConvexProblem& problem, std::span<const ConeSpec> cones, Sizes sizes)
    : problem_(problem),
      equality_factors_(row_factors(problem.A, problem.m_eq(), sizes)),
      inequality_factors_(inequality_factors(problem, cones, sizes)) {
  if (all_one(equality_factors_) && all_one(inequality_factors_)) return;
  scaled_.emplace(problem);
  scale_system(equality_factors_, scaled_->A, scaled_->b);
  scale_system(inequality_factors_, scaled_->G, scaled_->h);
}

ConvexWarmStart RowScaling::scale_warm_start(ConvexWarmStart warm) const {
  if (!scaled_) return warm;
  divide(equality_factors_, warm.y);
  divide(inequality_factors_, warm.z);
  return warm;
}

ConvexResult RowScaling::unscale_result(ConvexResult result) const {
  if (!scaled_) return result;
  multiply(equality_factors_, result.y);
  multiply(inequality_factors_, result.z);
  return result;
}

}  // namespace tarsel::convex
