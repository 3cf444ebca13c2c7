/*
 * Solves linear systems with the KKT matrix of a finished run, in the scaled units of the
 * algorithm or in the user's own. The natural solves multiply the right-hand side by one set of
 * factors, pass through the scaled solve and multiply the result by another set. Single solves are
 * batches of one, so they end up in solve_many_cached, which prefers one shared pass over the
 * factor and otherwise goes vector by vector. The factors are worked out once, at construction,
 * after create has checked the iterate and the objective scaling.
 */
#include "tarsel/sensitivity/pd_sens_backsolver.h"

#include <cmath>
#include <utility>

#include "base/extrema.h"
#include "base/format.h"
#include "base/number_text.h"
#include "base/size_product.h"
#include "tarsel/application/solve_run.h"
#include "tarsel/kkt/pd_full_space_solver.h"

namespace tarsel {
namespace {

/// An empty list of factors stands for ones.
double row_factor(std::span<const double> factors, Index row) {
  return factors.empty() ? 1.0 : factors[row];
}

// Builds the factors in the flat order x, s, y_c, y_d, z_l, z_u, v_l, v_u; appending the blocks in
// another order would scale the wrong entries. They follow from the scaled problem having
// objective f·F and rows c·g and d·g.
std::optional<NlpUnscaling> unscaling_of(const OrigVozizNlp& nlp) {
  const double f = nlp.obj_scaling();
  if (f == 1.0 && nlp.c_scaling().empty() && nlp.d_scaling().empty()) return std::nullopt;
  const auto c = [&](Index row) { return row_factor(nlp.c_scaling(), row); };
  const auto d = [&](Index row) { return row_factor(nlp.d_scaling(), row); };

  NlpUnscaling unscaling;
  const auto append = [&](double rhs_scale, double sol_scale) {
    unscaling.rhs_scale.push_back(rhs_scale);
    unscaling.sol_scale.push_back(sol_scale);
  };
  for (Index i = 0; i < nlp.n_x(); ++i) append(f, 1.0);
  // The scaled slack is d·s, so a derivative by it carries f / d. With f = 2 and d = 4 the factors
  // are 0.5 and 0.25.
  for (Index j = 0; j < nlp.n_d(); ++j) append(f / d(j), 1.0 / d(j));
  // The scaled multiplier y' satisfies y'·c = f·y, hence y = y'·c / f.
  for (Index i = 0; i < nlp.n_c(); ++i) append(c(i), c(i) / f);
  for (Index j = 0; j < nlp.n_d(); ++j) append(d(j), d(j) / f);
  for (Index k = 0; k < nlp.x_l().dim() + nlp.x_u().dim(); ++k) append(f, 1.0 / f);
  // There is one entry for each bound, not for each row, so expanded_pos() supplies the row j
  // whose factor applies.
  for (const Index j : nlp.pd_l().expanded_pos()) append(f, d(j) / f);
  for (const Index j : nlp.pd_u().expanded_pos()) append(f, d(j) / f);
  return unscaling;
}

/// Multiplies each of the vectors that lie one after another in `vectors` by `factors`.
void scale_each(std::span<double> vectors, std::span<const double> factors) {
  for (std::size_t start = 0; start < vectors.size(); start += factors.size()) {
    for (std::size_t i = 0; i < factors.size(); ++i) vectors[start + i] *= factors[i];
  }
}

}  // namespace

base::Expected<PdSensBacksolver, std::string> PdSensBacksolver::create(
    std::shared_ptr<SolveRun> run) {
  if (!run->data().curr) return base::Unexpected{"no current iterate at convergence"};
  const double f = run->nlp().obj_scaling();
  // unscaling_of divides by f, so a zero or non-finite value has to be turned away before the
  // constructor runs.
  if (!std::isfinite(f) || f == 0.0) {
    return base::Unexpected{base::format("invalid obj_scaling_factor {}", base::decimal_text(f))};
  }
  return PdSensBacksolver(std::move(run));
}

// The initialiser of `unscaling_` reads `run_`, which works because `run_` is declared first in
// the class; that order must stay.
PdSensBacksolver::PdSensBacksolver(std::shared_ptr<SolveRun> run)
    : run_(std::move(run)), unscaling_(unscaling_of(run_->nlp())) {
  for (std::size_t i = 0; i < kBlockCount; ++i) {
    block_dims_[i] = run_->cq().require_curr().block(i)->dim();
    kkt_dim_ += block_dims_[i];
  }
}

std::size_t PdSensBacksolver::n_user_x() const { return run_->n_user_x(); }

const VozizNlp& PdSensBacksolver::nlp() const { return run_->nlp(); }

PdPerturbation PdSensBacksolver::perturbation() const { return run_->data().perturbation; }

base::Expected<PinnedRows, std::string> PdSensBacksolver::pin_kkt_rows(
    std::span<const Index> pins) const {
  const Index m = nlp().n_full_g();
  const std::size_t y_c_offset = run_->cq().require_curr().primal_count();
  PinnedRows rows;
  // The first bad pin ends the call without partial rows. Repeated pins are kept, so the output
  // lines up with `pins`.
  for (const Index pin : pins) {
    if (pin < 0 || pin >= m) {
      return base::Unexpected{
          base::format("pin constraint index {} out of range [0, m={})", pin, m)};
    }
    const std::optional<Index> position = nlp().c_position_of(pin);
    if (!position) {
      return base::Unexpected{
          base::format("pin constraint index {} is an inequality (not an equality row); "
                       "parameter pins must be exact equalities",
                       pin)};
    }
    // If x and s together have 7 entries, the equality at position 1 has its multiplier at flat
    // row 8.
    rows.kkt_rows.push_back(y_c_offset + *position);
    rows.pin_g_scaling.push_back(row_factor(nlp().c_scaling(), *position));
  }
  return rows;
}

bool PdSensBacksolver::solve_scaled(std::span<const double> rhs, std::span<double> out) const {
  return solve_many_cached(rhs, out, 1);
}

bool PdSensBacksolver::solve_natural(std::span<const double> rhs, std::span<double> out) const {
  return solve_many_natural(rhs, out, 1);
}

bool PdSensBacksolver::solve_many_cached(std::span<const double> rhs, std::span<double> out,
                                         std::size_t n_rhs) const {
  if (!fits(rhs, out, n_rhs)) return false;
  // An empty batch must stop here, since first() below needs at least one whole vector.
  if (rhs.empty()) return true;
  // An empty optional means that no factor can be shared yet, and only then does the slower path
  // run. A false inside it is a failed solve and is passed on.
  if (const auto solved = solve_together(rhs, out)) return *solved;

  // The first vector brings about the factor at the final iterate, which the others can share.
  if (!solve_one_by_one(rhs.first(kkt_dim_), out.first(kkt_dim_))) return false;
  // With kkt_dim_ = 10 and three vectors, these spans cover entries 10 to 29; for a single vector
  // they are empty.
  const auto other_rhs = rhs.subspan(kkt_dim_);
  const auto other_out = out.subspan(kkt_dim_);
  if (const auto solved = solve_together(other_rhs, other_out)) return *solved;
  return solve_one_by_one(other_rhs, other_out);
}

bool PdSensBacksolver::solve_many_natural(std::span<const double> rhs, std::span<double> out,
                                          std::size_t n_rhs) const {
  if (!unscaling_) return solve_many_cached(rhs, out, n_rhs);
  // Checked before the scaling, which steps through the data in whole vectors and would run past
  // the end of a partial one.
  if (!fits(rhs, out, n_rhs)) return false;
  std::vector<double> scaled_rhs(rhs.begin(), rhs.end());
  scale_each(scaled_rhs, unscaling_->rhs_scale);
  if (!solve_many_cached(scaled_rhs, out, n_rhs)) return false;
  scale_each(out, unscaling_->sol_scale);
  // A finite scaled solution can still overflow here: 1e300 times a factor of 1e10 is infinite.
  return base::all_finite(out);
}

bool PdSensBacksolver::fits(std::span<const double> rhs, std::span<const double> out,
                            std::size_t n_rhs) const {
  return base::SizeProduct(n_rhs, kkt_dim_).equals(rhs.size()) && out.size() == rhs.size();
}

std::optional<bool> PdSensBacksolver::solve_together(std::span<const double> rhs,
                                                     std::span<double> out) const {
  // The division leaves no remainder, because solve_many_cached has checked the lengths with fits.
  return run_->pd_solver().solve_many_with_current_factor(run_->data(), run_->cq(), nlp(),
                                                          rhs.size() / kkt_dim_, rhs, out);
}

bool PdSensBacksolver::solve_one_by_one(std::span<const double> rhs, std::span<double> out) const {
  if (!run_->data().w) return false;
  IterateBlocks one_rhs = run_->cq().require_curr().make_new();
  IterateBlocks solution = one_rhs.make_new();
  for (std::size_t start = 0; start < rhs.size(); start += kkt_dim_) {
    write_flat(one_rhs, rhs.subspan(start));
    if (!run_->pd_solver().solve(run_->data(), run_->cq(), nlp(), /*alpha=*/1.0, /*beta=*/0.0,
                                 one_rhs, solution, /*allow_inexact=*/true,
                                 /*improve_solution=*/false)) {
      // Solutions of earlier vectors are already in `out` at this point, so a failed batch can
      // leave it partly written.
      return false;
    }
    read_flat(solution, out.subspan(start));
  }
  return true;
}

}  // namespace tarsel
