/*
 * Computes products and row maxima of sparse matrices given as positions with values. Each
 * operation takes a Triplets view of the matrix, with the index lists exchanged for the transpose,
 * and passes it to for_each_entry, whose symmetry parameter decides whether mirror images are
 * visited. The loops do not check indices: they rely on the checks made when the space was built
 * and on a length check of the vectors beforehand.
 */
#include "tarsel/linalg/triplet.h"

#include <cstddef>

#include "base/format.h"
#include "tarsel/linalg/flat.h"

namespace tarsel {
namespace {

/// The entries of a matrix, or with the two index lists exchanged those of its transpose.
struct Triplets {
  Index n_rows;
  Index n_cols;
  std::span<const Index> rows;
  std::span<const Index> cols;
  std::span<const double> values;

  template <class Kind>
  static Triplets of(const Kind& matrix) {
    return {matrix.n_rows(), matrix.n_cols(), matrix.irows(), matrix.jcols(), matrix.values()};
  }

  // Exchanges views only, so no index or value is copied.
  [[nodiscard]] Triplets transposed() const { return {n_cols, n_rows, cols, rows, values}; }
};

enum class Symmetry { General, Mirrored };

/// Calls visit(i, j, value) for every entry in order, with 0-based indices.
template <Symmetry kSymmetry, class Visit>
void for_each_entry(const Triplets& matrix, Visit visit) {
  for (std::size_t k = 0; k < matrix.values.size(); ++k) {
    // Entry (3, 1) is visited as (2, 0) and, when mirrored, again as (0, 2). A diagonal entry such
    // as (2, 2) is visited once, or it would count double.
    const Index i = matrix.rows[k] - 1;
    const Index j = matrix.cols[k] - 1;
    const double value = matrix.values[k];
    visit(i, j, value);
    if (kSymmetry == Symmetry::Mirrored && i != j) visit(j, i, value);
  }
}

std::vector<double> flattened(const Vector& vector) {
  std::vector<double> entries(vector.dim());
  read_flat(vector, entries);
  return entries;
}

/// y ← y + α·M·x.
template <Symmetry kSymmetry>
void add_product(const Triplets& matrix, double alpha, const Vector& x, std::span<double> y) {
  const auto* dense = x.as<DenseVector>();
  if (dense != nullptr && dense->homogeneous()) {
    // Every x[j] is the same, so the column index drops out: with α = 2 and scalar 3 each value is
    // multiplied by 6.
    const double c = alpha * dense->scalar();
    for_each_entry<kSymmetry>(matrix, [c, y](Index i, Index, double v) { y[i] += c * v; });
    return;
  }
  // For a vector that is not dense, xs views this copy, so the copy has to live until the loop
  // ends. For a dense x it stays empty.
  const std::vector<double> copy = dense != nullptr ? std::vector<double>() : flattened(x);
  const std::span<const double> xs = dense != nullptr ? dense->values() : copy;
  for_each_entry<kSymmetry>(
      matrix, [alpha, xs, y](Index i, Index j, double v) { y[i] += (alpha * v) * xs[j]; });
}

/// y ← α·M·x + β·y.
template <Symmetry kSymmetry>
void multiply(const Triplets& matrix, double alpha, const Vector& x, double beta, Vector& y) {
  // This comes before the early return so that a matrix without entries still yields β·y. It also
  // gives y values when β = 0, which the additions below need.
  scale_or_clear(beta, y);
  if (matrix.values.empty()) return;
  // Stored indices never exceed n_rows and n_cols, so these two lengths keep all accesses in
  // range. Longer vectors are accepted.
  base::check(x.dim() >= matrix.n_cols && y.dim() >= matrix.n_rows,
              "a vector is too short for its triplet matrix");
  if (auto* dense = y.as<DenseVector>()) {
    return add_product<kSymmetry>(matrix, alpha, x, dense->values_mut());
  }
  // The triplets index y as one array, so the sums are gathered in a flat copy; without the write
  // back y would keep only β·y.
  std::vector<double> ys = flattened(y);
  add_product<kSymmetry>(matrix, alpha, x, ys);
  write_flat(y, ys);
}

template <Symmetry kSymmetry>
void raise_to_row_maxima(const Triplets& matrix, Vector& out, const char* not_dense) {
  // Without rows there is nothing to raise, and out need not even be dense.
  if (matrix.n_rows == 0) return;
  const std::span<double> maxima = as_dense(out, not_dense).values_mut();
  base::check(out.dim() >= matrix.n_rows, "a vector is too short for its triplet matrix");
  for_each_entry<kSymmetry>(matrix, [maxima](Index i, Index, double v) {
    // A NaN value compares false and leaves the maximum as it was.
    if (std::abs(v) > maxima[i]) maxima[i] = std::abs(v);
  });
}

bool all_within(std::span<const Index> indices, Index last) {
  // An empty list passes even if last is 0, while any index at all then fails.
  return std::all_of(indices.begin(), indices.end(),
                     [last](Index index) { return 1 <= index && index <= last; });
}

}  // namespace

TripletSpace::TripletSpace(const char* name, Index n_rows, Index n_cols, std::vector<Index> irows,
                           std::vector<Index> jcols)
    : n_rows_(n_rows), n_cols_(n_cols), irows_(std::move(irows)), jcols_(std::move(jcols)) {
  if (irows_.size() != jcols_.size()) {
    base::fail(base::format("{}: irows/jcols length mismatch ({} and {})", name, irows_.size(),
                            jcols_.size()));
  }
  if (!all_within(irows_, n_rows) || !all_within(jcols_, n_cols)) {
    base::fail(base::format("{}: index out of range", name));
  }
}

// The space must not be null. Moving it here is only a cast: the base constructor takes the
// pointer after the shape arguments have been evaluated.
GenTMatrix::GenTMatrix(std::shared_ptr<const GenTMatrixSpace> space)
    : TripletMatrix(std::move(space), kKind, space->n_rows(), space->n_cols()) {}

void GenTMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  multiply<Symmetry::General>(Triplets::of(*this), alpha, x, beta, y);
}

void GenTMatrix::trans_mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  multiply<Symmetry::General>(Triplets::of(*this).transposed(), alpha, x, beta, y);
}

void GenTMatrix::compute_row_amax_impl(Vector& out, bool /*init*/) const {
  raise_to_row_maxima<Symmetry::General>(
      Triplets::of(*this), out, "GenTMatrix::compute_row_amax requires a DenseVector argument");
}

void GenTMatrix::compute_col_amax_impl(Vector& out, bool /*init*/) const {
  raise_to_row_maxima<Symmetry::General>(
      Triplets::of(*this).transposed(), out,
      "GenTMatrix::compute_col_amax requires a DenseVector argument");
}

SymTMatrix::SymTMatrix(std::shared_ptr<const SymTMatrixSpace> space)
    : TripletMatrix(std::move(space), kKind, space->dim()) {}

void SymTMatrix::mult_vector(double alpha, const Vector& x, double beta, Vector& y) const {
  multiply<Symmetry::Mirrored>(Triplets::of(*this), alpha, x, beta, y);
}

// Column maxima arrive here too, since SymMatrix forwards them.
void SymTMatrix::compute_row_amax_impl(Vector& out, bool /*init*/) const {
  raise_to_row_maxima<Symmetry::Mirrored>(
      Triplets::of(*this), out, "SymTMatrix::compute_row_amax requires a DenseVector argument");
}

}  // namespace tarsel
