#include "tarsel/kkt/aug_system_layout.h"

#include <algorithm>

#include "base/check.h"
#include "tarsel/linalg/diag_matrix.h"
#include "tarsel/linalg/flat.h"
#include "tarsel/linalg/triplet.h"

namespace tarsel {
namespace {

const GenTMatrix& as_jacobian(const Matrix& matrix) {
  const auto* triplets = matrix.as<GenTMatrix>();
  if (triplets == nullptr) {
    base::unreachable("StdAugSystemSolver: J_c / J_d must be GenTMatrix in v1.0");
  }
  return *triplets;
}

const SymTMatrix* triplet_hessian(const AugSystem& system) {
  return system.W != nullptr ? system.W->as<SymTMatrix>() : nullptr;
}

/// The entries of a diagonal W; none if W is null or a triplet matrix.
std::span<const double> diagonal_hessian(const AugSystem& system) {
  if (system.W == nullptr || triplet_hessian(system) != nullptr) return {};
  const auto* diagonal = system.W->as<DiagMatrix>();
  if (diagonal == nullptr) {
    base::unreachable("StdAugSystemSolver: W must be a SymTMatrix or DiagMatrix in v1.0");
  }
  return as_dense(diagonal->diag(),
                  "StdAugSystemSolver: DiagMatrix W diagonal must be DenseVector in v1.0")
      .values();
}

// Compares the triplets in their stored order, since values are matched to them by position: the
// same entries listed differently are another pattern. The pointer test spares the scan for
// matrices that share a structure.
bool same_pattern(const TripletSpace* a, const TripletSpace* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->n_rows() == b->n_rows() && a->n_cols() == b->n_cols() &&
         std::ranges::equal(a->irows(), b->irows()) && std::ranges::equal(a->jcols(), b->jcols());
}

// Shifts only the rows: W and both Jacobians lie in the columns of x, which come first.
void append_block(AugSystemLayout::Pattern& pattern, const TripletSpace& block, Index row_offset) {
  for (const Index row : block.irows()) pattern.irn.push_back(row_offset + row);
  pattern.jcn.insert(pattern.jcn.end(), block.jcols().begin(), block.jcols().end());
}

void append_diagonal(AugSystemLayout::Pattern& pattern, Index size, Index row_offset,
                     Index col_offset) {
  for (Index i = 1; i <= size; ++i) {
    pattern.irn.push_back(row_offset + i);
    pattern.jcn.push_back(col_offset + i);
  }
}

// The writers below return the position after their last value.

double* write_scaled(double* out, double factor, std::span<const double> values) {
  return std::transform(values.begin(), values.end(), out,
                        [factor](double value) { return factor * value; });
}

/// Writes the diagonal of sign·(δ·I + D).
double* write_diagonal(double* out, Index size, double sign, double delta, const Vector* d) {
  // Without D each entry is sign·δ, so sign = −1 and δ = 1e-8 give −1e-8. Zeros are written too,
  // since the pattern keeps a place for them whatever δ is.
  if (d == nullptr) return std::fill_n(out, size, sign * delta);
  // A D of another size would move the values of all later blocks off their positions.
  base::check(d->dim() == size, "StdAugSystemSolver: a diagonal does not fit its block");
  for (const DenseVector& block : dense_blocks(*d)) {
    for (const double value : block.values()) *out++ = sign * (delta + value);
  }
  return out;
}

}  // namespace

// Shares ownership of the triplet structures, so that their addresses stay valid for the pointer
// comparison in `fits`.
AugSystemLayout::AugSystemLayout(const AugSystem& system)
    : w_diagonal_(static_cast<Index>(diagonal_hessian(system).size())),
      j_c_(as_jacobian(system.J_c).space()),
      j_d_(as_jacobian(system.J_d).space()),
      n_x_(system.J_c.n_cols()),
      n_c_(system.J_c.n_rows()),
      n_d_(system.J_d.n_rows()) {
  if (const SymTMatrix* w = triplet_hessian(system)) w_ = w->space();
}

bool AugSystemLayout::fits(const AugSystem& system) const {
  const SymTMatrix* w = triplet_hessian(system);
  return std::ssize(diagonal_hessian(system)) == w_diagonal_ &&
         same_pattern(w_.get(), w != nullptr ? w->space().get() : nullptr) &&
         same_pattern(j_c_.get(), as_jacobian(system.J_c).space().get()) &&
         same_pattern(j_d_.get(), as_jacobian(system.J_d).space().get());
}

std::size_t AugSystemLayout::nonzeros() const {
  const std::size_t hessian = w_ ? w_->nonzeros() : w_diagonal_;
  return hessian + j_c_->nonzeros() + j_d_->nonzeros() + dim() + n_d_;
}

AugSystemLayout::Pattern AugSystemLayout::pattern() const {
  const Index s_offset = n_x_;
  const Index c_offset = s_offset + n_d_;
  const Index d_offset = c_offset + n_c_;

  Pattern pattern;
  pattern.irn.reserve(nonzeros());
  pattern.jcn.reserve(nonzeros());
  if (w_) append_block(pattern, *w_, 0);
  append_diagonal(pattern, w_diagonal_, 0, 0);
  // Repeats the positions of a diagonal W or of diagonal triplets in W; entries at one position
  // add up.
  append_diagonal(pattern, n_x_, 0, 0);
  append_diagonal(pattern, n_d_, s_offset, s_offset);
  append_block(pattern, *j_c_, c_offset);
  append_diagonal(pattern, n_c_, c_offset, c_offset);
  append_block(pattern, *j_d_, d_offset);
  append_diagonal(pattern, n_d_, d_offset, s_offset);
  append_diagonal(pattern, n_d_, d_offset, d_offset);
  return pattern;
}

void AugSystemLayout::write_values(const AugSystem& system, std::span<double> values) const {
  const SymTMatrix* w = triplet_hessian(system);
  double* out = values.data();
  // `W_factor` scales W alone; a null W writes nothing here.
  out = write_scaled(out, system.W_factor, w != nullptr ? w->values() : diagonal_hessian(system));
  out = write_diagonal(out, n_x_, 1.0, system.delta_x, system.D_x);
  out = write_diagonal(out, n_d_, 1.0, system.delta_s, system.D_s);
  out = std::ranges::copy(as_jacobian(system.J_c).values(), out).out;
  out = write_diagonal(out, n_c_, -1.0, system.delta_c, system.D_c);
  out = std::ranges::copy(as_jacobian(system.J_d).values(), out).out;
  out = std::fill_n(out, n_d_, -1.0);
  write_diagonal(out, n_d_, -1.0, system.delta_d, system.D_d);
}

template <class Block>
void AugSystemLayout::check_sizes(const AugBlocks<Block>& blocks) const {
  // The flat copies advance by each block's own size, so one misfit would shift the blocks after
  // it.
  base::check(blocks.x.dim() == n_x_ && blocks.s.dim() == n_d_ && blocks.c.dim() == n_c_ &&
                  blocks.d.dim() == n_d_,
              "StdAugSystemSolver: a vector does not fit its block");
}

void AugSystemLayout::flatten(const AugRhs& blocks, std::span<double> flat) const {
  check_sizes(blocks);
  read_flat(blocks, flat);
}

void AugSystemLayout::unflatten(std::span<const double> flat, const AugSolution& blocks) const {
  check_sizes(blocks);
  write_flat(blocks, flat);
}

}  // namespace tarsel
