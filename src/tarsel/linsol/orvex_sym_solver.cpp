/*
 * Adapts a sparse LDLᵀ solver to the backend interface. initialize_structure turns the triplets
 * into compressed columns and must come first; multi_solve then refreshes the values and factors
 * if the matrix is new, judges the inertia and pivots, and solves in place. The factor stays in
 * solver_ between calls, so later right-hand sides can reuse it. Failed allocations in the
 * analysis or factorization are rethrown with the size of the matrix.
 */
#include "tarsel/linsol/orvex_sym_solver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <variant>

#include "base/check.h"
#include "base/environment.h"
#include "base/format.h"
#include "base/number_text.h"
#include "base/out_of_memory.h"
#include "tarsel/linsol/dependent_rows.h"
#include "tarsel/observability/log.h"

namespace tarsel {
namespace {

// An unset variable compares unequal to all three words, so parallel work is on by default. The
// match is exact: "OFF" does not switch it off.
bool environment_allows_parallel() {
  const auto word = base::environment("ORVEX_PARALLEL");
  return word != "0" && word != "off" && word != "false";
}

orvex::LdltSettings ldlt_settings(const OrvexConfig& config) {
  orvex::LdltSettings settings;
  settings.pivoting.pivtol = config.pivtol;
  settings.pivoting.use_fma = config.fma;
  settings.ordering = config.ordering;
  settings.scaling = config.scaling;
  // An empty optional is not equal to false, so only an explicit false disarms the heuristic;
  // otherwise the library's defaults stand.
  if (config.cascade_break == false) {
    settings.cascade_break = false;
    settings.cascade_break_floor.reset();
  }
  // The condition tests whether a value is present, not what it is: a stored false is used as
  // false and the environment is not asked.
  settings.parallel = config.parallel ? *config.parallel : environment_allows_parallel();
  if (const auto text = base::environment("TARSEL_ORVEX_MIN_PAR_FLOPS")) {
    // Text that is not an integer falls back to the library's own threshold.
    settings.min_par_flops =
        base::parse_integer<std::uint64_t>(*text).value_or(settings.min_par_flops);
  }
  return settings;
}

std::vector<std::uint32_t> one_based(std::span<const Index> indices) {
  std::vector<std::uint32_t> result(indices.begin(), indices.end());
  for (std::uint32_t& index : result) ++index;
  return result;
}

/// The analysis, the factor and its workspace all grow with the fill of the matrix, so an
/// allocation that fails among them is reported with the matrix's size.
orvex::FactorStatus factor_saying_what_did_not_fit(orvex::LdltSolver& solver,
                                                   const orvex::CscMatrix& matrix,
                                                   std::string_view name) {
  try {
    return solver.factor(matrix);
  } catch (const std::bad_alloc&) {
    throw base::OutOfMemory(
        base::format("not enough memory for the factorization of the {} of order {} with {} "
                     "nonzeros",
                     name, matrix.n(), matrix.nnz()));
  }
}

}  // namespace

OrvexSymSolver::OrvexSymSolver(const OrvexConfig& config)
    : config_(config), solver_(ldlt_settings(config)) {}

// Reads the environment first and then sets `parallel`, so that no variable can turn threads back
// on; a present value also keeps ORVEX_PARALLEL from being consulted.
std::unique_ptr<OrvexSymSolver> OrvexSymSolver::default_serial() {
  OrvexConfig config = OrvexConfig::from_env();
  config.parallel = false;
  return std::make_unique<OrvexSymSolver>(config);
}

SymSolverStatus OrvexSymSolver::initialize_structure(Index dim, Index nnz,
                                                     std::span<const Index> irn,
                                                     std::span<const Index> jcn) {
  base::check(std::cmp_equal(irn.size(), nnz) && std::cmp_equal(jcn.size(), nnz),
              "OrvexSymSolver: irn and jcn must hold nnz entries");
  // Dropping the old factor and matrix first means that a failure further down cannot leave them
  // paired with the new structure. While matrix_ is empty, multi_solve returns FatalError.
  solver_.discard_factor();
  matrix_.reset();
  // The triplets, their compressed columns and the values all grow with the entries.
  try {
    values_.assign(irn.size(), 0.0);
    std::vector<Index> rows(irn.size());
    std::vector<Index> cols(irn.size());
    for (std::size_t k = 0; k < irn.size(); ++k) {
      // Puts every entry in the lower triangle and makes it 0-based: (2,5) and (5,2) both become
      // row 4, column 1.
      rows[k] = std::max(irn[k], jcn[k]) - 1;
      cols[k] = std::min(irn[k], jcn[k]) - 1;
    }
    // Only the pattern matters here, as the values are still zero. positions_ links the triplets
    // to their compressed places, so factor can load new values without repeating this step. A
    // refused structure leaves matrix_ empty.
    if (auto matrix = orvex::CscMatrix::from_triplets(dim, rows, cols, values_, &positions_)) {
      matrix_ = std::move(*matrix);
    }
  } catch (const std::bad_alloc&) {
    throw base::OutOfMemory(
        base::format("not enough memory for the structure of the {} of order {} with {} entries",
                     config_.matrix_name, dim, nnz));
  }
  return SymSolverStatus::Success;
}

SymSolverStatus OrvexSymSolver::multi_solve(bool new_matrix, std::span<const Index> /*ia*/,
                                            std::span<const Index> /*ja*/, Index nrhs,
                                            std::span<double> rhs, bool check_neg_evals,
                                            Index expected_neg) {
  if (!matrix_) return SymSolverStatus::FatalError;
  // Without a new matrix the existing factor is used again and the inertia is not checked,
  // whatever check_neg_evals says.
  if (new_matrix) {
    const SymSolverStatus status = factor(check_neg_evals, expected_neg);
    if (status != SymSolverStatus::Success) return status;
  }
  return solve(nrhs, rhs);
}

SymSolverStatus OrvexSymSolver::factor(bool check_neg_evals, Index expected_neg) {
  matrix_->assign_triplet_values(positions_, values_);
  const orvex::FactorStatus status =
      factor_saying_what_did_not_fit(solver_, *matrix_, config_.matrix_name);
  // Singular is told apart from other failures so that the caller can react to it, for example by
  // perturbing the matrix.
  if (std::holds_alternative<orvex::Singular>(status)) return SymSolverStatus::Singular;
  if (!std::holds_alternative<orvex::Success>(status)) {
    solver_.discard_factor();  // A refused matrix leaves its predecessor's factor behind.
    return SymSolverStatus::FatalError;
  }
  const orvex::FactorSummary summary = solver_.factor_summary().value();
  record_in_log_span(summary);
  // Stored before the verdict, so the count is up to date even when the result is WrongInertia.
  num_neg_ = summary.inertia.negative;
  return judge_factor(summary.inertia, check_neg_evals, expected_neg);
}

void OrvexSymSolver::record_in_log_span(const orvex::FactorSummary& summary) const {
  // Does nothing when no such span is shown. The ordering recorded is the configured one, so it
  // may read as the automatic choice rather than the method that choice led to.
  if (log::Span* span = log::Span::current_if_shown("linear_solve")) {
    span->record({{"n", matrix_->n()},
                  {"matrix_nnz", summary.matrix_nnz},
                  {"factor_nnz", summary.factor_nnz},
                  {"inertia_neg", summary.inertia.negative},
                  {"fill_ratio", summary.fill_ratio},
                  {"ordering", to_string(config_.ordering)}});
  }
}

// The order of the tests decides the answer: a factor with a zero pivot and the wrong number of
// negative ones is Singular, not WrongInertia. The pivot floor comes last, so it only matters for
// a factor whose inertia was accepted.
SymSolverStatus OrvexSymSolver::judge_factor(const orvex::Inertia& inertia, bool check_neg_evals,
                                             Index expected_neg) const {
  if (inertia.zero > 0) {
    log::event(log::Level::Debug, log::kLinsol, "inertia singular",
               {{"neg", inertia.negative},
                {"zero", inertia.zero},
                {"expected", expected_neg},
                {"dim", matrix_->n()}});
    return SymSolverStatus::Singular;
  }
  if (check_neg_evals && inertia.negative != expected_neg) {
    log::event(log::Level::Debug, log::kLinsol, "inertia mismatch",
               {{"got_neg", inertia.negative}, {"expected", expected_neg}, {"dim", matrix_->n()}});
    return SymSolverStatus::WrongInertia;
  }
  const std::optional<double> min_pivot = solver_.min_pivot();
  if (min_pivot && *min_pivot < config_.singular_pivot_floor) return SymSolverStatus::Singular;
  return SymSolverStatus::Success;
}

SymSolverStatus OrvexSymSolver::solve(Index nrhs, std::span<double> rhs) {
  // The factor is required even for a zero right-hand side, so a caller that only wants a
  // factorization still learns that there is none.
  const bool has_factor = solver_.inertia().has_value();
  // The product is formed in 64 bits: order 100000 with 30000 right-hand sides makes 3000000000
  // entries, more than a signed 32-bit integer holds.
  if (!has_factor || std::cmp_not_equal(rhs.size(), std::int64_t{matrix_->n()} * nrhs)) {
    return SymSolverStatus::FatalError;
  }
  // Callers that only want a factorization pass zeros, which are their own solution.
  if (std::all_of(rhs.begin(), rhs.end(), [](double entry) { return entry == 0.0; })) {
    return SymSolverStatus::Success;
  }
  const auto columns = static_cast<std::size_t>(nrhs);
  // Refinement also needs the matrix itself. matrix_ takes its numbers from values_ in factor, so
  // editing values_ alone does not affect a solve that reuses the factor.
  const bool solved = config_.refine
                          ? solver_.solve_many_refined(*matrix_, rhs, columns).has_value()
                          : solver_.solve_many(rhs, columns).has_value();
  return solved ? SymSolverStatus::Success : SymSolverStatus::FatalError;
}

// Works on the given triplets alone and leaves this solver's matrix and factor untouched. On
// failure `deps` is empty, so the status must be checked to tell that from full rank.
SymSolverStatus OrvexSymSolver::determine_dependent_rows(Index n_rows, Index n_cols,
                                                         std::span<const Index> irn,
                                                         std::span<const Index> jcn,
                                                         std::span<const double> values,
                                                         std::vector<Index>& deps) {
  deps.clear();
  auto rows = find_dependent_rows(n_rows, n_cols, irn, jcn, values);
  if (!rows) return SymSolverStatus::FatalError;
  deps = std::move(*rows);
  return SymSolverStatus::Success;
}

std::optional<FactorExport> OrvexSymSolver::export_factor(bool include_values) const {
  std::optional<orvex::FactorTriplets> factor = solver_.export_factor(include_values);
  if (!factor) return std::nullopt;
  // The permutation stays 0-based while the indices of L are shifted to 1-based. It is copied
  // rather than moved, so its size can still be read for `n`.
  return FactorExport{.perm = {factor->perm.begin(), factor->perm.end()},
                      .L_irn = one_based(factor->rows),
                      .L_jcn = one_based(factor->cols),
                      .L_vals = std::move(factor->values),
                      .n = factor->perm.size()};
}

}  // namespace tarsel
