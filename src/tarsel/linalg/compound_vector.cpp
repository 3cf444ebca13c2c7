/*
 * Carries out vector operations on a list of dense components, component by component. Operations
 * with other vectors first pass these through partners, which checks that they are compound too
 * and long enough in components, and then pair the components by index. Reductions are computed
 * for each component and then folded into one result by a rule that depends on the reduction.
 */
#include "tarsel/linalg/compound_vector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "base/check.h"
#include "base/extrema.h"

namespace tarsel {
namespace {

// The start value for Max and Min, and so, with its sign, the result for a vector without
// components.
constexpr double kLargest = std::numeric_limits<double>::max();

std::vector<DenseVector> make_components(std::span<const Index> dims) {
  std::vector<DenseVector> comps;
  comps.reserve(dims.size());
  for (const Index dim : dims) comps.emplace_back(dim);
  return comps;
}

Index total_dim_of(std::span<const DenseVector> comps) {
  Index total = 0;
  for (const DenseVector& comp : comps) total += comp.dim();
  return total;
}

}  // namespace

CompoundVector::CompoundVector(std::span<const Index> comp_dims)
    : CompoundVector(make_components(comp_dims)) {}

CompoundVector::CompoundVector(std::vector<DenseVector> comps)
    : Vector(kKind, total_dim_of(comps)), comps_(std::move(comps)) {}

const DenseVector& CompoundVector::comp(Index i) const {
  base::check(0 <= i && i < n_comps(), "CompoundVector component index out of range");
  return comps_[i];
}

// The change is recorded when the reference is handed out, not when something is written through
// it. A caller that keeps the reference and writes later does not mark this vector again. The cast
// is sound because this object is not const here.
DenseVector& CompoundVector::comp_mut(Index i) {
  mark_changed();
  return const_cast<DenseVector&>(comp(i));
}

// The argument may have more components than this vector; the callers loop over their own count
// and ignore the rest. The sizes of the paired components are not compared here.
std::span<const DenseVector> CompoundVector::partners(const Vector& argument) const {
  const CompoundVector& compound = as_compound(argument);
  base::check(compound.n_comps() >= n_comps(), "CompoundVector argument has too few components");
  return compound.comps_;
}

// Only the dimensions are taken over, not the values.
OwnedVector CompoundVector::make_new() const {
  std::vector<DenseVector> comps;
  comps.reserve(comps_.size());
  for (const DenseVector& block : comps_) comps.emplace_back(block.dim());
  return std::make_unique<CompoundVector>(std::move(comps));
}

bool CompoundVector::has_valid_numbers() const {
  return std::all_of(comps_.begin(), comps_.end(),
                     [](const DenseVector& block) { return block.has_valid_numbers(); });
}

// The step must suit every component, so the smallest fraction wins. It starts at 1, which is also
// the result without components: fractions of 0.8 and 0.5 give 0.5.
double CompoundVector::frac_to_bound(double tau, const Vector& delta) const {
  const auto deltas = partners(delta);
  double alpha = 1.0;
  for (std::size_t i = 0; i < comps_.size(); ++i) {
    alpha = std::min(alpha, comps_[i].frac_to_bound(tau, deltas[i]));
  }
  return alpha;
}

void CompoundVector::set_impl(double value) {
  for (DenseVector& block : comps_) block.set(value);
}

void CompoundVector::copy_impl(const Vector& y) {
  const auto ys = partners(y);
  for (std::size_t i = 0; i < comps_.size(); ++i) comps_[i].copy(ys[i]);
}

void CompoundVector::map_impl(Unary operation, double parameter) {
  for (DenseVector& block : comps_) block.map(operation, parameter);
}

void CompoundVector::combine_impl(Binary operation, const Vector& y) {
  const auto ys = partners(y);
  for (std::size_t i = 0; i < comps_.size(); ++i) comps_[i].combine(operation, ys[i]);
}

void CompoundVector::axpy_impl(double a, const Vector& y) {
  const auto ys = partners(y);
  for (std::size_t i = 0; i < comps_.size(); ++i) comps_[i].axpy(a, ys[i]);
}

void CompoundVector::add_two_vectors_impl(double a, const Vector& y, double b, const Vector& z,
                                          double c) {
  const auto ys = partners(y);
  const auto zs = partners(z);
  for (std::size_t i = 0; i < comps_.size(); ++i) comps_[i].add_two_vectors(a, ys[i], b, zs[i], c);
}

void CompoundVector::add_vector_quotient_impl(double a, const Vector& z, const Vector& s,
                                              double c) {
  const auto zs = partners(z);
  const auto ss = partners(s);
  for (std::size_t i = 0; i < comps_.size(); ++i) comps_[i].add_vector_quotient(a, zs[i], ss[i], c);
}

// Each component is summed on its own before the totals are added, so rounding can differ from one
// pass over all entries.
double CompoundVector::dot_impl(const Vector& y) const {
  const auto ys = partners(y);
  double sum = 0.0;
  for (std::size_t i = 0; i < comps_.size(); ++i) sum += comps_[i].dot(ys[i]);
  return sum;
}

// Each component reduces itself first, and absorb then merges that partial result into the running
// one.
double CompoundVector::reduce_impl(Reduction reduction) const {
  const auto fold = [&](double result, auto absorb) {
    for (const DenseVector& block : comps_) result = absorb(result, block.reduce(reduction));
    return result;
  };
  switch (reduction) {
    case Reduction::Nrm2:
      // Norms do not add up, but their squares do: components with norms 3 and 4 give √(9 + 16) =
      // 5.
      return std::sqrt(fold(0.0, [](double sum, double norm) { return sum + norm * norm; }));
    case Reduction::Amax:
      // A NaN in one component's result has to survive here, whereas Max and Min below pass over
      // it.
      return fold(0.0, base::max_carrying_nan);
    case Reduction::Max:
      return fold(-kLargest, base::max_ignoring_nan);
    case Reduction::Min:
      return fold(kLargest, base::min_ignoring_nan);
    case Reduction::Asum:
    case Reduction::Sum:
    case Reduction::SumLogs:
      // These three are plain sums over the entries, so the partial results simply add up.
      return fold(0.0, [](double sum, double term) { return sum + term; });
  }
  base::unreachable("unknown reduction");
}

Index CompoundVectorSpace::total_dim() const {
  return std::accumulate(comp_dims.begin(), comp_dims.end(), Index{0});
}

std::unique_ptr<CompoundVector> CompoundVectorSpace::make_new_compound() const {
  // The span selects the constructor that takes dimensions rather than finished components.
  return std::make_unique<CompoundVector>(std::span(comp_dims));
}

const CompoundVector& as_compound(const Vector& vector, const char* message) {
  const auto* compound = vector.as<CompoundVector>();
  if (compound == nullptr) base::fail(message);
  return *compound;
}

CompoundVector& as_compound(Vector& vector, const char* message) {
  // The const overload does the check. Casting const away is sound because the caller's vector was
  // not const to begin with.
  return const_cast<CompoundVector&>(as_compound(std::as_const(vector), message));
}

}  // namespace tarsel
