/*
 * Exposes the sparse LDLᵀ solver to C through an opaque handle that owns the solver, the matrix
 * and the last count of negative eigenvalues. A caller sets the structure, writes the values
 * through the pointer it is given, factors and then solves; new values need only another
 * factorization. Failures come back as status codes, null pointers or -1.
 */
#include "orvex.h"

#include <optional>
#include <utility>
#include <variant>

#include "base/format.h"
#include "orvex/capi/environment_settings.h"
#include "orvex/numeric/ldlt_solver.h"
#include "orvex/sparse/diagnostics.h"

namespace {

constexpr int32_t kNoCount = -1;
constexpr double kNoPivot = -1.0;

}  // namespace

struct orvex_handle {
  // Reads the environment once, when the handle is made; ORVEX_REFINE and ORVEX_FACTOR_TRACE are
  // instead looked up again on later calls.
  orvex::LdltSolver solver{orvex::settings_from_environment()};
  std::optional<orvex::CscMatrix> matrix;
  int32_t num_neg = kNoCount;
};

namespace {

/// No exception may cross into C.
template <class T, class Body>
T guarded(T on_exception, Body body) noexcept {
  // An exception that left this `noexcept` function would end the process, so every kind is caught
  // and becomes the caller's failure value.
  try {
    return body();
  } catch (...) {
    return on_exception;
  }
}

orvex::FactorStatus traced_factor(orvex_handle& handle) {
  const orvex::CscMatrix& matrix = *handle.matrix;
  // The solver learns before it factors whether refinement will follow; `orvex_solve` reads the
  // same variable, so it should not change in between.
  handle.solver.expect_unrefined_solves(orvex::switched_off("ORVEX_REFINE"));
  if (!orvex::trace_requested("ORVEX_FACTOR_TRACE")) return handle.solver.factor(matrix);

  const orvex::Stopwatch clock;
  orvex::FactorStatus status = handle.solver.factor(matrix);
  const double milliseconds = clock.milliseconds();
  const auto summary = handle.solver.factor_summary().value_or(orvex::FactorSummary{});
  base::print_error(
      "[orvex factor] n={} nnz={} {:.1f} ms snodes={} sum_delayed={} max_delayed={} status={}\n",
      matrix.n(), matrix.nnz(), milliseconds, summary.supernodes, summary.total_delayed,
      summary.max_delayed, to_string(status));
  return status;
}

std::optional<orvex::PivotExtremes> pivot_extremes(const orvex_handle* handle) {
  return handle != nullptr ? handle->solver.pivot_extremes() : std::nullopt;
}

}  // namespace

orvex_handle* orvex_new() {
  // T is named because a bare `nullptr` would deduce `std::nullptr_t`. Reading the settings
  // happens inside the guard too, as part of the construction.
  return guarded<orvex_handle*>(nullptr, [] { return new orvex_handle; });
}

int32_t orvex_set_structure(orvex_handle* handle, int32_t n, int32_t nnz, const int32_t* col_ptr,
                            const int32_t* row_idx) {
  if (handle == nullptr || col_ptr == nullptr || row_idx == nullptr || n < 0 || nnz < 0) {
    return ORVEX_ERROR;
  }
  return guarded(ORVEX_ERROR, [&] {
    // Reads n + 1 column pointers, so 4 for n = 3, and nnz row indices. The values start as zeros
    // until the caller writes them.
    auto matrix = orvex::CscMatrix::from_raw(n, {col_ptr, col_ptr + n + 1},
                                             {row_idx, row_idx + nnz}, std::vector<double>(nnz));
    if (!matrix) return ORVEX_ERROR;
    // Reached only with an accepted structure: a rejected one leaves the former matrix, count and
    // factor in place. From here on, an address obtained earlier from `orvex_values_ptr` is out of
    // date.
    handle->matrix = *std::move(matrix);
    handle->num_neg = kNoCount;
    handle->solver.discard_factor();
    return ORVEX_SUCCESS;
  });
}

double* orvex_values_ptr(orvex_handle* handle) {
  if (handle == nullptr || !handle->matrix) return nullptr;
  // NULL means failure, so a structure without entries needs some other address.
  static double no_values = 0.0;
  return handle->matrix->nnz() > 0 ? handle->matrix->values().data() : &no_values;
}

int32_t orvex_factor(orvex_handle* handle, int32_t check_inertia, int32_t expected_neg) {
  if (handle == nullptr || !handle->matrix) return ORVEX_ERROR;
  // Cleared first, so that a singular, failed or throwing factorization cannot leave the count of
  // an earlier one behind.
  handle->num_neg = kNoCount;
  return guarded(ORVEX_ERROR, [&] {
    const orvex::FactorStatus status = traced_factor(*handle);
    if (std::holds_alternative<orvex::FatalError>(status)) return ORVEX_ERROR;
    if (std::holds_alternative<orvex::Singular>(status)) return ORVEX_SINGULAR;
    handle->num_neg = handle->solver.inertia().value().negative;
    const orvex::FactorSummary summary = handle->solver.factor_summary().value();
    // Comes before the inertia test, so one forced pivot yields ORVEX_UNSTABLE even if the count
    // differs from `expected_neg`. The count is already stored and can still be read.
    if (summary.forced_pivots + summary.doubtful_pivots > 0 || summary.inaccurate_solves) {
      return ORVEX_UNSTABLE;
    }
    return check_inertia != 0 && handle->num_neg != expected_neg ? ORVEX_WRONG_INERTIA
                                                                 : ORVEX_SUCCESS;
  });
}

int32_t orvex_num_neg(const orvex_handle* handle) {
  return handle != nullptr ? handle->num_neg : kNoCount;
}

double orvex_min_pivot(const orvex_handle* handle) {
  const auto extremes = pivot_extremes(handle);
  return extremes ? extremes->min : kNoPivot;
}

double orvex_max_pivot(const orvex_handle* handle) {
  const auto extremes = pivot_extremes(handle);
  return extremes ? extremes->max : kNoPivot;
}

int32_t orvex_solve(orvex_handle* handle, int32_t nrhs, double* rhs) {
  if (nrhs < 1 || handle == nullptr || rhs == nullptr || !handle->matrix) return ORVEX_ERROR;
  return guarded(ORVEX_ERROR, [&] {
    const auto columns = static_cast<std::size_t>(nrhs);
    // The block spans nrhs · n values, 300 for 3 right-hand sides of order 100. Widening `nrhs`
    // first keeps the product from overflowing 32 bits.
    const std::span block(rhs, columns * handle->matrix->n());
    // Refinement works with the matrix as it stands now, so values overwritten since the
    // factorization would enter it.
    const orvex::Result<void> solved =
        orvex::switched_off("ORVEX_REFINE")
            ? handle->solver.solve_many(block, columns)
            : handle->solver.solve_many_refined(*handle->matrix, block, columns);
    return solved ? ORVEX_SUCCESS : ORVEX_ERROR;
  });
}

void orvex_free(orvex_handle* handle) { delete handle; }
