/*
 * Lays out the regularized KKT matrix once and afterwards overwrites only its values. The
 * constructor writes the variable, equality and cone rows, then the extra rows, with explicit
 * zeros where a cone block may later put a value. The setters find their entries by counting back
 * from the end of a row, so the diagonal must stay last. `PrimalShifts` works out shifts that the
 * per-variable setter can take, and `equality_regularization` a value for the equality rows.
 */
#include "tarsel/convex/kkt_system.h"

#include <algorithm>
#include <cmath>

#include "base/extrema.h"
#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {
namespace {

constexpr double kEqualityRegFactor = 1e-8;
constexpr double kEqualityRegPower = 0.25;
constexpr double kLargestEqualityReg = 0.01;

/// An upper bound of the number of entries, and so of the number of rows.
std::size_t entry_bound(const ConicModel& model) {
  std::size_t count = model.P.values.size() + model.A.values.size() + model.G.values.size() +
                      model.problem.n + model.problem.m_eq();
  for (const ConeBlock& block : model.cone.blocks()) {
    // A saturated count cannot wrap to a small number that would pass the range check in the
    // constructor.
    count = saturating_sum(count, kkt_entry_count(block.shape, block.length));
  }
  return count;
}

}  // namespace

KktSystem::KktSystem(const ConicModel& model, double delta)
    : first_equality_row_(model.problem.n),
      first_cone_row_(first_equality_row_ + model.problem.m_eq()),
      first_extra_row_(first_cone_row_ + model.problem.m_ineq()),
      delta_(model.problem.n, delta),
      delta_eq_(delta),
      delta_cone_(delta) {
  const std::size_t capacity = entry_bound(model);
  require_index_range(capacity);
  matrix_.cols.reserve(capacity);
  matrix_.values.reserve(capacity);

  curvature_.reserve(model.problem.n);
  for (std::size_t j = 0; j < model.problem.n; ++j) {
    matrix_.add_row(model.P, j);
    // Adding 0 gives the row a diagonal entry even where P has none. It is saved before δ goes in,
    // so that later shifts start from P_jj and do not pile up.
    matrix_.add(j, 0.0);
    curvature_.push_back(matrix_.values.back());
    matrix_.values.back() += delta;
    matrix_.close_row();
  }
  for (std::size_t i = 0; i < model.problem.m_eq(); ++i) {
    matrix_.add_row(model.A, i);
    matrix_.add(first_equality_row_ + i, -delta);
    matrix_.close_row();
  }
  append_cone_rows(model, delta);
  append_extra_rows(model.cone);
}

void KktSystem::append_cone_rows(const ConicModel& model, double delta) {
  for (const ConeBlock& block : model.cone.blocks()) {
    const std::size_t first = first_cone_row_ + block.offset;
    for (std::size_t i = 0; i < block.length; ++i) {
      const std::size_t row = block.offset + i;
      if (block.shape == KktShape::Diag && model.G.starts[row + 1] == model.G.starts[row] + 1) {
        // The index is that of the KKT row, not of the row of G: after 3 variables and 2 equality
        // rows, row 4 of G is recorded as 9.
        bound_rows_.push_back(static_cast<Index>(first + i));
      }
      matrix_.add_row(model.G, row);
      if (block.shape == KktShape::Dense) {
        for (std::size_t j = 0; j < i; ++j) matrix_.add(first + j, 0.0);
      }
      matrix_.add(first + i, -delta);
      matrix_.close_row();
    }
  }
}

void KktSystem::append_extra_rows(const CompositeCone& cone) {
  for (const ConeBlock& block : cone.blocks()) {
    const std::size_t first = first_cone_row_ + block.offset;
    for (std::size_t k = 0; k < extra_row_count(block.shape, block.length); ++k) {
      for (std::size_t i = 0; i < block.length; ++i) matrix_.add(first + i, 0.0);
      // The row is still open, so the count of closed rows is its own index.
      matrix_.add(matrix_.row_count(), 1.0);
      matrix_.close_row();
    }
  }
}

// With starts[row] = 7 and starts[row + 1] = 10, a count of 2 gives values 8 and 9. A count above
// the row's length would reach into the row before.
Slice KktSystem::row_tail(std::size_t row, std::size_t count) {
  return Slice(matrix_.values).first(matrix_.starts[row + 1]).last(count);
}

void KktSystem::set_primal_regularization(double delta) {
  std::ranges::fill(delta_, delta);
  for (std::size_t j = 0; j < first_equality_row_; ++j) row_tail(j, 1)[0] = curvature_[j] + delta;
}

void KktSystem::set_primal_regularization(ConstSlice delta) {
  std::ranges::copy(delta, delta_.begin());
  for (std::size_t j = 0; j < first_equality_row_; ++j) {
    row_tail(j, 1)[0] = curvature_[j] + delta_[j];
  }
}

void KktSystem::set_equality_regularization(double delta_eq) {
  delta_eq_ = delta_eq;
  for (std::size_t row = first_equality_row_; row < first_cone_row_; ++row) {
    row_tail(row, 1)[0] = -delta_eq;
  }
}

// Visits the blocks and their terms in the order in which the constructor appended them, which
// alone ties a value to its row. Entries are assigned afresh, so repeated calls do not accumulate.
void KktSystem::set_cone_blocks(const ConeScaling& scaling, double delta_cone) {
  delta_cone_ = delta_cone;
  std::size_t row = first_cone_row_;
  std::size_t extra_row = first_extra_row_;
  for (std::size_t k = 0; k < scaling.block_count(); ++k) {
    const KktBlock& H = scaling.kkt_block(k);
    auto value = H.values.begin();
    for (std::size_t i = 0; i < H.dim; ++i) {
      // A dense block comes packed as the rows of its lower triangle: row 2 takes values 3 to 5.
      const Slice entries = row_tail(row++, H.shape == KktShape::Dense ? i + 1 : 1);
      for (double& entry : entries) entry = -*value++;
      entries.back() -= delta_cone;
    }
    for (std::size_t term = 0; term < H.u.rows(); ++term) {
      std::ranges::copy(H.u.row(term), row_tail(extra_row++, H.dim + 1).begin());
    }
  }
}

// Uses the shifts set last, so it must run before they change.
void KktSystem::subtract_regularization(ConstSlice x, ConstSlice y, ConstSlice z, Slice v) const {
  for (std::size_t j = 0; j < x.size(); ++j) v[j] -= delta_[j] * x[j];
  axpy(delta_eq_, y, v.subspan(first_equality_row_, y.size()));
  axpy(delta_cone_, z, v.subspan(first_cone_row_, z.size()));
}

bool KktSystem::has_structure_of(const KktSystem& other) const {
  // The pattern alone does not tell an equality row from a cone row with the same entries.
  return first_equality_row_ == other.first_equality_row_ &&
         first_cone_row_ == other.first_cone_row_ && first_extra_row_ == other.first_extra_row_ &&
         matrix_.starts == other.matrix_.starts && matrix_.cols == other.matrix_.cols;
}

PrimalShifts::PrimalShifts(const ConicModel& model) : model_(model), shifts_(model.problem.n) {
  double log_sum = 0.0;
  double count = 0.0;
  // Averaging logarithms avoids the overflow of a long product: 2 and 8 give (1 + 3)/2 = 2, hence
  // a mean of 4.
  const auto take_log = [&](double value) {
    if (value != 0.0 && std::isfinite(value)) {
      log_sum += std::log2(std::abs(value));
      count += 1.0;
    }
  };
  for (const double c : model.problem.c) take_log(c);
  for (const double value : model.P.values) take_log(value);
  if (count > 0.0) typical_ = std::exp2(log_sum / count);
}

// The slice returned views `shifts_`, so the next `update` or `uniform` overwrites it.
ConstSlice PrimalShifts::update(const HsdeIterate& at, double delta, double harmless, double tol) {
  std::ranges::fill(shifts_, 0.0);
  const SparseRows& P = model_.P;
  for (std::size_t row = 0; row < P.row_count(); ++row) {
    for (Index k = P.starts[row]; k < P.starts[row + 1]; ++k) {
      const auto col = static_cast<std::size_t>(P.cols[k]);
      shifts_[row] += std::abs(P.values[k] * at.x[col]);
      // P holds one triangle, so an off-diagonal entry also counts in the row of its mirror image.
      if (col != row) shifts_[col] += std::abs(P.values[k] * at.x[row]);
    }
  }
  const auto add_transposed = [this](const SparseRows& M, ConstSlice v) {
    for (std::size_t row = 0; row < M.row_count(); ++row) {
      for (Index k = M.starts[row]; k < M.starts[row + 1]; ++k) {
        shifts_[static_cast<std::size_t>(M.cols[k])] += std::abs(M.values[k] * v[row]);
      }
    }
  };
  add_transposed(model_.A, at.y);
  add_transposed(model_.G, at.z);
  double largest = 0.0;
  for (std::size_t j = 0; j < shifts_.size(); ++j) {
    double& size = shifts_[j];
    size = std::max(std::abs(model_.problem.c[j]), size / at.tau);
    // A typical term of 4 and |x_j|/τ = 100 give a floor of 0.04; with a `tol` of 1e-8, sizes up
    // to 4e-10 are raised to it.
    const double floor = typical_ / std::max(std::abs(at.x[j]) / at.tau, 1.0);
    if (!(size > tol * floor)) size = std::max(size, floor);
    largest = base::max_ignoring_nan(largest, size);
  }
  for (double& shift : shifts_) {
    const double share = shift / largest;
    // With `delta` 1e-8 and `harmless` 1e-6, a share of 1 gives 1e-8 and one of 1e-4 gives 1e-10.
    // An infinite largest size makes the shares 0 or NaN, and those get `delta`.
    shift = share > 0.0 ? std::min(delta, harmless * share) : delta;
  }
  return shifts_;
}

ConstSlice PrimalShifts::uniform(double delta) {
  std::ranges::fill(shifts_, delta);
  return shifts_;
}

double equality_regularization(double mu, double static_reg) {
  // With `static_reg` 1e-10, μ = 1e-4 gives 1e-8·0.1 = 1e-9, while μ = 1e-12 ends at 1e-10. A
  // negative μ counts as 0, since its fractional power would be NaN.
  const double shrinking = kEqualityRegFactor * std::pow(std::max(mu, 0.0), kEqualityRegPower);
  return std::min(std::max(shrinking, static_reg), kLargestEqualityReg);
}

}  // namespace tarsel::convex
