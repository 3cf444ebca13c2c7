/*
 * Carries out the arithmetic of a vector that is held either as an array or as one repeated
 * number. An operation passes its arguments through `partner`, which checks kind and length, and
 * `operand`, which picks the form; `assign` then runs a rule over them and leaves a single number
 * if all operands are constants. Reading entries may fill the storage of a homogeneous vector even
 * through a const reference, whereas writing them makes the vector stored. `form_` therefore has
 * to tell at each step whether `scalar_` or the storage is current.
 */
#include "tarsel/linalg/dense_vector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>
#include <utility>

#include "base/extrema.h"
#include "tarsel/linalg/blas1.h"

namespace tarsel {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

/// Stands in for the array of a homogeneous vector.
struct Constant {
  double value;

  // Ignores the index, so that a rule can be fed `entries[i]` whichever form an operand has.
  double operator[](std::size_t /*i*/) const { return value; }
};

/// The entries of a vector as they are now: an array or, where that is null, one constant.
struct Operand {
  const double* array = nullptr;
  double constant = 0.0;
};

// A spelled-out vector still counts as homogeneous, so its constant is used and not its array. The
// pointer is good only as long as the vector keeps its storage.
Operand operand(const DenseVector& vector) {
  if (vector.homogeneous()) return {.constant = vector.scalar()};
  return {.array = vector.values().data()};
}

/// `argument`, which must be dense and as long as `receiver`.
const DenseVector& partner(const Vector& argument, const DenseVector& receiver) {
  const DenseVector& dense = as_dense(argument);
  base::check(dense.dim() == receiver.dim(), "DenseVector arguments differ in dimension");
  return dense;
}

/// Calls `loop` with a pointer or a `Constant` for each operand, so that every combination of
/// forms compiles to a loop without branches.
template <class Loop>
void with_entries(Loop loop) {
  loop();
}

// Peels off one operand per call and binds it in front of the others, which keeps their order. Two
// operands lead to four versions of the loop, three to eight.
template <class Loop, class... Rest>
void with_entries(Loop loop, Operand first, Rest... rest) {
  if (first.array != nullptr) {
    with_entries([=](auto... others) { loop(first.array, others...); }, rest...);
  } else {
    with_entries([=](auto... others) { loop(Constant{first.constant}, others...); }, rest...);
  }
}

// Zero for NaN as well, since both comparisons fail.
double sign(double x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0; }

// y with the sign of x multiplied in; an x that is zero or NaN is returned as it is.
double select_by_sign(double x, double y) { return x > 0.0 ? y : x < 0.0 ? -y : x; }

/// Σ c·xᵢ.
double weighted_sum(double c, std::span<const double> x) {
  double sum = 0.0;
  for (const double entry : x) sum += c * entry;
  return sum;
}

double sum_of_logs(std::span<const double> x) {
  double sum = 0.0;
  for (const double entry : x) sum += std::log(entry);
  return sum;
}

}  // namespace

// The result is stored even if all the values are equal; nothing looks for a homogeneous vector
// here.
DenseVector::DenseVector(std::span<const double> values)
    : DenseVector(static_cast<Index>(values.size())) {
  set_values(values);
}

// Copies in inline storage are not carried over, so a spelled-out vector arrives as merely
// homogeneous. Stored entries move with the heap pointer or, for a short vector, are copied one by
// one.
DenseVector::DenseVector(DenseVector&& other) noexcept
    : Vector(std::move(other)),
      scalar_(other.scalar_),
      form_(other.homogeneous() ? Form::Homogeneous : other.form_),
      heap_(std::move(other.heap_)) {
  // NOLINTNEXTLINE(bugprone-use-after-move): only the base was moved.
  if (form_ == Form::Stored && !heap_) std::copy_n(other.inline_.begin(), size(), inline_.begin());
  // Its heap storage is gone, so the source must not claim to have entries any more.
  other.form_ = Form::Unwritten;
}

void DenseVector::allocate() const { heap_.reset(new double[size()]); }

// Must not be called on a stored vector, whose entries it would overwrite with `scalar_`; both
// callers test the form first. The vector's value is the same afterwards, hence no new tag.
void DenseVector::spell_out() const {
  base::check(initialized(), "DenseVector is read before it has values");
  if (form_ == Form::SpelledOut) return;
  if (dim() > kInlineCapacity && !heap_) allocate();
  std::fill_n(storage(), size(), scalar_);
  form_ = Form::SpelledOut;
}

// Takes the steps in this order so that the storage holds the current entries before the form
// becomes stored: an unwritten vector turns into zeros, and a homogeneous one is written out.
std::span<double> DenseVector::values_mut() {
  if (!initialized()) set_impl(0.0);
  if (homogeneous()) spell_out();
  return values_for_overwrite();
}

void DenseVector::set_values(std::span<const double> values) {
  base::check(values.size() == size(), "set_values: one value for each entry");
  std::copy(values.begin(), values.end(), values_for_overwrite().begin());
}

std::vector<double> DenseVector::to_vec() const {
  if (!initialized()) return {};
  if (homogeneous()) return std::vector<double>(size(), scalar_);
  return {storage(), storage() + size()};
}

OwnedVector DenseVector::make_new() const { return std::make_unique<DenseVector>(dim()); }

// A NaN or infinite entry makes the sum of magnitudes non-finite, so one sum tests them all.
// Finite entries whose sum overflows, such as 1e308 twice, also give false.
bool DenseVector::has_valid_numbers() const { return std::isfinite(asum()); }

template <class Rule, class... Operands>
void DenseVector::assign(Rule rule, const Operands&... operands) {
  with_entries(
      [this, rule](auto... entries) {
        if constexpr ((std::is_same_v<decltype(entries), Constant> && ...)) {
          set_impl(rule(entries.value...));
        } else {
          // If x is an operand too, this does no harm: a constant was captured by value, and an
          // array that is already stored is not reallocated. Each entry is read before it is
          // written.
          double* const x = become_stored();
          const std::size_t n = size();
          for (std::size_t i = 0; i < n; ++i) x[i] = rule(entries[i]...);
        }
      },
      operands...);
}

// Any heap storage is kept for later use. Copies spelled out earlier are now stale, which is why
// the form drops back to plain homogeneous.
void DenseVector::set_impl(double value) {
  scalar_ = value;
  form_ = Form::Homogeneous;
}

void DenseVector::copy_impl(const Vector& y) {
  assign([](double yi) { return yi; }, operand(partner(y, *this)));
}

void DenseVector::map_impl(Unary operation, double parameter) {
  if (dim() == 0) return;
  const Operand x = operand(*this);
  switch (operation) {
    case Unary::Scale:
      // A null array means homogeneous, where scaling the one number is enough; otherwise the
      // entries are in `storage()` and are scaled in place.
      if (x.array == nullptr) return set_impl(parameter * x.constant);
      return blas1::scal(parameter, {storage(), size()});
    case Unary::Shift:
      return assign([parameter](double xi) { return xi + parameter; }, x);
    case Unary::Reciprocal:
      return assign([](double xi) { return 1.0 / xi; }, x);
    case Unary::Abs:
      return assign([](double xi) { return std::abs(xi); }, x);
    case Unary::Sqrt:
      return assign([](double xi) { return std::sqrt(xi); }, x);
    case Unary::Sign:
      return assign([](double xi) { return sign(xi); }, x);
  }
}

void DenseVector::combine_impl(Binary operation, const Vector& argument) {
  const Operand y = operand(partner(argument, *this));
  if (dim() == 0) return;
  const Operand x = operand(*this);
  switch (operation) {
    case Binary::Divide:
      return assign([](double xi, double yi) { return xi / yi; }, x, y);
    case Binary::Multiply:
      // Multiplying by ones changes nothing, so the pass over the entries is saved.
      if (y.array == nullptr && y.constant == 1.0) return;
      return assign([](double xi, double yi) { return xi * yi; }, x, y);
    case Binary::Select:
      // Selection keeps a zero or NaN x whatever y is. Leaving early also keeps x homogeneous,
      // where an array y would have forced it into storage.
      if (x.array == nullptr && sign(x.constant) == 0.0) return;
      return assign([](double xi, double yi) { return select_by_sign(xi, yi); }, x, y);
    case Binary::Max:
      return assign([](double xi, double yi) { return base::max_ignoring_nan(xi, yi); }, x, y);
    case Binary::Min:
      return assign([](double xi, double yi) { return base::min_ignoring_nan(xi, yi); }, x, y);
  }
}

void DenseVector::axpy_impl(double a, const Vector& argument) {
  const DenseVector& y = partner(argument, *this);
  if (dim() == 0) return;
  // Only a stored x can be updated in place. In the other cases `assign` decides the form: x = 2
  // and y = 1 throughout with a = 3 stays homogeneous at 5.
  if (form_ == Form::Stored) {
    if (!y.homogeneous()) return blas1::axpy(a, y.values(), {storage(), size()});
    if (y.scalar() == 0.0) return;
  }
  assign([a](double xi, double yi) { return xi + a * yi; }, operand(*this), operand(y));
}

void DenseVector::add_two_vectors_impl(double a, const Vector& first, double b,
                                       const Vector& second, double c) {
  // An argument with factor zero is replaced by the constant 0 and never looked at, so its kind,
  // length and values do not matter. With b = 2, z = 3 throughout and a = c = 0, x becomes
  // homogeneous at 6.
  const Operand y = a == 0.0 ? Operand{} : operand(partner(first, *this));
  const Operand z = b == 0.0 ? Operand{} : operand(partner(second, *this));
  if (dim() == 0) return;
  // x is not an operand here, so it may still be without values.
  if (c == 0.0) return assign([a, b](double yi, double zi) { return a * yi + b * zi; }, y, z);
  assign([a, b, c](double xi, double yi, double zi) { return (b * zi + a * yi) + c * xi; },
         operand(*this), y, z);
}

void DenseVector::add_vector_quotient_impl(double a, const Vector& numerator,
                                           const Vector& denominator, double c) {
  const Operand z = operand(partner(numerator, *this));
  const Operand s = operand(partner(denominator, *this));
  if (dim() == 0) return;
  // As in the sum of two vectors, c = 0 means that the old x is not read.
  if (c == 0.0) return assign([a](double zi, double si) { return (a * zi) / si; }, z, s);
  assign([a, c](double xi, double zi, double si) { return c * xi + (a * zi) / si; }, operand(*this),
         z, s);
}

double DenseVector::dot_impl(const Vector& argument) const {
  const DenseVector& y = partner(argument, *this);
  if (dim() == 0) return 0.0;
  // Each homogeneous case works from the scalar, so no vector has to be spelled out: 2 and 4 in
  // dimension 3 give (2 · 3) · 4 = 24.
  if (homogeneous() && y.homogeneous()) return (scalar_ * dim()) * y.scalar_;
  if (homogeneous()) return weighted_sum(scalar_, y.values());
  if (y.homogeneous()) return weighted_sum(y.scalar_, values());
  return blas1::dot(values(), y.values());
}

double DenseVector::reduce_impl(Reduction reduction) const {
  if (dim() == 0) {
    // The extrema of nothing are the largest finite numbers of the opposite sign, so that any
    // finite entry compared with them later prevails or ties.
    return reduction == Reduction::Max ? -kLargest : reduction == Reduction::Min ? kLargest : 0.0;
  }
  // A homogeneous vector is reduced as its one number, which then counts `copies` times.
  const std::span<const double> x = homogeneous() ? std::span<const double>(&scalar_, 1) : values();
  // The value 3 in dimension 4 has the norm √4 · 3 = 6 and the absolute sum 4 · 3 = 12; the
  // extrema need no factor.
  const double copies = homogeneous() ? dim() : 1;
  switch (reduction) {
    case Reduction::Nrm2:
      return std::sqrt(copies) * blas1::nrm2(x);
    case Reduction::Asum:
      return copies * blas1::asum(x);
    case Reduction::Amax:
      return base::norm_inf(x);
    // Starting from the first entry, a NaN there stays to the end, while a later NaN loses its
    // comparison and is skipped. The minimum behaves alike.
    case Reduction::Max:
      return std::accumulate(x.begin(), x.end(), x[0],
                             [](double best, double xi) { return xi > best ? xi : best; });
    case Reduction::Min:
      return std::accumulate(x.begin(), x.end(), x[0],
                             [](double best, double xi) { return xi < best ? xi : best; });
    case Reduction::Sum:
      return copies * std::accumulate(x.begin(), x.end(), 0.0);
    case Reduction::SumLogs:
      return copies * sum_of_logs(x);
  }
  base::unreachable("unknown reduction");
}

double DenseVector::frac_to_bound(double tau, const Vector& step) const {
  const Operand delta = operand(partner(step, *this));
  if (dim() == 0 || (delta.array == nullptr && !(delta.constant < 0.0))) return 1.0;
  // If both vectors are homogeneous, every entry gives the same candidate and one is enough.
  const std::size_t n = delta.array == nullptr && homogeneous() ? 1 : size();
  double alpha = 1.0;
  with_entries(
      [&alpha, n, tau](auto x, auto d) {
        double smallest = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
          // The signs of a step defeat branch prediction, but a new minimum is rare.
          const double candidate = (-tau / d[i]) * x[i];
          // The candidate is computed even for δ = 0, where it may be infinite or NaN; the test on
          // the sign of δ discards it.
          if ((d[i] < 0.0) & (candidate < smallest)) smallest = candidate;
        }
        alpha = smallest;
      },
      operand(*this), delta);
  return alpha;
}

}  // namespace tarsel
