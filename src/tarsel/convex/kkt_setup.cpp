/*
 * Factors the KKT matrix of a conic model and solves with it. `setup_kkt` assembles the system at
 * s = z = e, picks the pivot tolerance and passes both on to `KktSetup::create`, which does the
 * first factorization. Values changed later through `system()` reach the factors only after
 * `factor()`. `kkt_rhs` and `split_direction` translate between residuals or directions and the
 * flat vector that a solve overwrites.
 */
#include "tarsel/convex/kkt_setup.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "base/extrema.h"
#include "tarsel/linsol/orvex_sym_solver.h"

namespace tarsel::convex {
namespace {

constexpr int kMaxRefinementPasses = 5;
constexpr double kRefinedEnough = 1e-12;

/// The dense block of a semidefinite cone is too ill-conditioned for the lax pivoting that serves
/// the others: element growth would spoil the inertia, which no regularization puts right.
constexpr double kLeastSemidefinitePivtol = 0.01;

}  // namespace

std::unique_ptr<SymLinearSolverBackend> make_backend(BackendPolicy policy, double least_pivtol,
                                                     std::string_view matrix_name) {
  OrvexConfig config = OrvexConfig::from_env();
  if (policy == BackendPolicy::Serial) config.parallel = false;
  // The environment can ask for a stricter tolerance than the model needs, but not for a laxer
  // one.
  config.pivtol = std::max(config.pivtol, least_pivtol);
  config.matrix_name = matrix_name;
  return std::make_unique<OrvexSymSolver>(config);
}

// `dim()` reads `system_`, so that member must stay declared ahead of the two work vectors.
KktSetup::KktSetup(KktSystem system, CondensedFactorization factorization)
    : system_(std::move(system)),
      factorization_(std::move(factorization)),
      rhs_(dim()),
      correction_(dim()) {}

std::optional<KktSetup> KktSetup::create(KktSystem system,
                                         std::unique_ptr<SymLinearSolverBackend> backend) {
  auto factorization =
      CondensedFactorization::create(system.matrix(), system.bound_rows(), std::move(backend));
  if (!factorization) return std::nullopt;
  return KktSetup(std::move(system), std::move(*factorization));
}

bool KktSetup::factor() { return factorization_.refactor(system_.matrix()); }

// An unknown inertia counts as the expected one, and the answer is then false.
bool KktSetup::has_fewer_negative_eigenvalues(std::size_t expected) const {
  return factorization_.negative_eigenvalues().value_or(expected) < expected;
}

bool KktSetup::solve(Slice v) { return factorization_.solve(v); }

// Refines against the regularized matrix, not the model's bare one. Residuals of 1e-6, 1e-10 and
// 1e-13 mean two corrections: the third pass meets the threshold and stops.
std::optional<double> KktSetup::hsde_solve(Slice v) {
  std::ranges::copy(v, rhs_.begin());
  if (!solve(v)) return std::nullopt;
  const double rhs_size = 1.0 + base::norm_inf(rhs_);
  double residual = base::kInfinity;
  for (int pass = 0; pass < kMaxRefinementPasses; ++pass) {
    system_.matrix().multiply_symmetric(v, correction_);
    for (std::size_t i = 0; i < v.size(); ++i) correction_[i] = rhs_[i] - correction_[i];
    const double previous = std::exchange(residual, base::norm_inf(correction_) / rhs_size);
    // The negated comparison also stops on a NaN residual.
    if (residual <= kRefinedEnough || !(residual < previous)) break;
    if (!solve(correction_)) return std::nullopt;
    axpy(1.0, correction_, v);
  }
  return residual;
}

std::optional<KktSetup> setup_kkt(const ConicModel& model, double static_reg,
                                  BackendPolicy policy) {
  KktSystem system(model, static_reg);
  ConeScaling scaling(model.cone);
  const std::vector<double> e = model.cone.identity();
  if (!scaling.update(e, e)) return std::nullopt;
  system.set_cone_blocks(scaling, static_reg);
  const double least_pivtol = model.cone.has_psd_block() ? kLeastSemidefinitePivtol : 0.0;
  // Read ahead of the call below, which moves `system` away and evaluates its arguments in no
  // fixed order.
  const std::string_view factored = CondensedFactorization::matrix_name(system.bound_rows());
  return KktSetup::create(std::move(system), make_backend(policy, least_pivtol, factored));
}

void kkt_rhs(const Residuals& residuals, ConstSlice w, Slice rhs) {
  auto entry = rhs.begin();
  for (const double r : residuals.r_x) *entry++ = -r;
  for (const double r : residuals.r_y) *entry++ = -r;
  for (std::size_t i = 0; i < w.size(); ++i) *entry++ = w[i] - residuals.r_z[i];
  // An extra row then asks for uᵀz + t = 0, and t = −uᵀz puts −u·uᵀ·z into the cone rows.
  std::fill(entry, rhs.end(), 0.0);
}

// The blocks must already have the model's sizes, which decide where each one ends. s, τ and κ
// stay as they were.
void split_direction(ConstSlice solution, Direction& direction) {
  for (std::vector<double>* block : {&direction.x, &direction.y, &direction.z}) {
    std::copy_n(solution.begin(), block->size(), block->begin());
    solution = solution.subspan(block->size());
  }
}

}  // namespace tarsel::convex
