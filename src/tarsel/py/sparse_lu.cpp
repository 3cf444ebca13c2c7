/*
 * Factors a square sparse matrix whose pattern is fixed at construction, and solves with it or
 * with its transpose. The constructor checks the (row, col) pairs and sorts them by column, noting
 * where each of the user's entries went. `factor` drops new values into those places, analyses the
 * pattern on the first call and computes the numeric factors. The solves require those factors and
 * work in place on a copy of the right-hand side.
 */
#include <numeric>
#include <optional>
#include <vector>

#include "base/size_product.h"
#include "orvex/lu/lu_factor.h"
#include "tarsel/py/binding/module.h"
#include "tarsel/py/registration.h"

namespace tarsel::py {
namespace {

using Indices = std::vector<std::int64_t>;

/// A solve with A or with Aᵀ, and what the messages call it.
struct Direction {
  orvex::Result<void> (orvex::LuFactor::*solve)(std::span<double>);
  std::string_view method;
  std::string_view routine;
};

// Both constants need static storage, since `solve` and `solve_many` take them by reference as
// template arguments.
constexpr Direction kPlain{&orvex::LuFactor::ftran, "solve", "ftran"};
constexpr Direction kTransposed{&orvex::LuFactor::btran, "solve_transpose", "btran"};

/// Python's `SparseLU`: a fixed pattern, analysed once, whose values can be factored many times.
class PySparseLU {
 public:
  static constexpr Binding kBinding{.name = "SparseLU", .unsendable_name = "SparseLU"};

  PySparseLU(std::size_t n, const Indices& rows, const Indices& cols) : n_(n) {
    if (rows.size() != cols.size()) {
      raise_value_error("SparseLU: rows and cols must have equal length");
    }
    // `cmp_less` compares by value, so -1 would count as less than n; the sign test is what
    // rejects it.
    const auto inside = [n](std::int64_t index) { return index >= 0 && std::cmp_less(index, n); };
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (!inside(rows[k]) || !inside(cols[k])) {
        raise_value_error("SparseLU: entry ({}, {}) out of range for n={}", rows[k], cols[k], n);
      }
    }
    // Once n fits `orvex::Index`, every row below n does too, and the cast in `sort_into_columns`
    // keeps its value. The sort also uses the columns as array positions, so it must come after
    // all these checks.
    if (!std::in_range<orvex::Index>(n)) {
      raise_value_error("SparseLU: n = {} exceeds the solver's signed-32-bit Index range", n);
    }
    sort_into_columns(rows, cols);
  }

  void factor(FloatArray array) {
    const std::span<const double> values = array.contiguous();
    if (values.size() != entries_.size()) {
      raise_value_error("SparseLU.factor: values has length {} but the pattern has {} nonzeros",
                        values.size(), entries_.size());
    }
    // Values arrive in the user's order, and `place_of_` sends each to its sorted slot. Repeated
    // positions have slots of their own, so none overwrites another.
    for (std::size_t k = 0; k < values.size(); ++k) entries_[place_of_[k]].value = values[k];
    const auto matrix = orvex::LuMatrix::from_columns(n_, column_starts_, entries_);
    if (!matrix) raise_value_error("SparseLU: bad matrix: {}", to_string(matrix.error()));

    // Kept after the first success, because the pattern does not change. A failed analysis leaves
    // it empty, and the next call tries again.
    if (!symbolic_) {
      auto symbolic = orvex::lu_analyze(*matrix);
      if (!symbolic) raise_value_error("SparseLU: analyze failed: {}", to_string(symbolic.error()));
      symbolic_ = std::move(*symbolic);
    }
    auto factors = orvex::lu_factor(*matrix, *symbolic_);
    if (!factors) {
      raise_runtime_error("SparseLU: factorization failed (singular?): {}",
                          to_string(factors.error()));
    }
    // Replaced only on success: after a failed call the solves go on using the last factors that
    // were computed.
    factor_ = std::move(*factors);
  }

  template <const Direction& kDirection>
  std::vector<double> solve(FloatArray array) {
    const auto [routine, method, routine_name] = kDirection;
    if (!factor_) raise_runtime_error("SparseLU.{}: call factor() first", method);
    const std::span<const double> b = array.contiguous();
    if (b.size() != n_) {
      raise_value_error("SparseLU.{}: rhs length {} != n {}", method, b.size(), n_);
    }
    // The routine overwrites its argument with the solution, so it gets a copy and the caller's
    // array keeps its values.
    std::vector<double> x(b.begin(), b.end());
    if (const auto solved = std::invoke(routine, *factor_, x); !solved) {
      raise_runtime_error("SparseLU.{}: {} failed: {}", method, routine_name,
                          to_string(solved.error()));
    }
    return x;
  }

  template <const Direction& kDirection>
  std::vector<double> solve_many(FloatArray array, std::size_t n_rhs) {
    if (!factor_) raise_runtime_error("SparseLU: call factor() first");
    const std::span<const double> b = array.contiguous();
    if (const base::SizeProduct expected(n_rhs, n_); !expected.equals(b.size())) {
      raise_value_error("SparseLU multi-solve: rhs length {} != n_rhs ({}) * n ({}) = {}", b.size(),
                        n_rhs, n_, expected.text());
    }
    std::vector<double> x(b.begin(), b.end());
    // Each row of the block is a slice of n_ numbers, solved on its own: with n = 4 and three
    // rows, the slices start at 0, 4 and 8. The first failure raises and drops the whole result.
    // When n is 0 the buffer is empty too, so the loop ends before its zero step matters.
    for (std::size_t first = 0; first < x.size(); first += n_) {
      const auto solved = std::invoke(kDirection.solve, *factor_, std::span(x).subspan(first, n_));
      if (!solved) {
        raise_runtime_error("SparseLU multi-solve failed: {}", to_string(solved.error()));
      }
    }
    return x;
  }

 private:
  /// A counting sort, so that repeated entries keep the order in which they are summed.
  void sort_into_columns(const Indices& rows, const Indices& cols) {
    // The extra slot ends up holding the total number of entries, which closes the last column.
    column_starts_.assign(n_ + 1, 0);
    for (const std::int64_t col : cols) ++column_starts_[col];
    // After the sum, slot c holds the end of column c. For cols = {1, 0, 1} and n = 2, the counts
    // 1, 2, 0 become 1, 3, 3.
    std::partial_sum(column_starts_.begin(), column_starts_.end(), column_starts_.begin());
    entries_.resize(rows.size());
    place_of_.resize(rows.size());
    // Going backwards and decrementing first turns each end into the start of its column and keeps
    // entries of one column in input order. In the example the entries land in places 1, 0, 2, and
    // the slots finish as 0, 1, 3.
    for (std::size_t k = rows.size(); k-- > 0;) {
      place_of_[k] = --column_starts_[cols[k]];
      entries_[place_of_[k]].row = static_cast<orvex::Index>(rows[k]);
    }
  }

  std::size_t n_;
  std::vector<std::size_t> column_starts_;
  std::vector<orvex::LuEntry> entries_;
  std::vector<std::size_t> place_of_;  ///< Where in `entries_` each of the user's entries lies.
  std::optional<orvex::LuSymbolic> symbolic_;
  std::optional<orvex::LuFactor> factor_;
};

}  // namespace

// `solve` and `solve_many` are each instantiated for both directions, so four Python methods share
// two bodies.
void register_sparse_lu(Module& module) {
  Class<PySparseLU>()
      .constructor<std::size_t, Indices, Indices>("SparseLU(n, rows, cols)")
      .method<&PySparseLU::factor>(
          "factor($self, values)",
          "Numerically (re)factor `A` from `values` aligned to the\n"
          "`(rows, cols)` pattern. The symbolic analysis is computed once and\n"
          "reused across calls (the pattern is fixed), so repeated Newton\n"
          "factorizations pay only the numeric cost. Raises ``RuntimeError``\n"
          "if the matrix is singular.")
      .method<&PySparseLU::solve<kPlain>>(
          "solve($self, b)", "Solve `A x = b`, returning `x`. Requires a prior :meth:`factor`.")
      .method<&PySparseLU::solve<kTransposed>>(
          "solve_transpose($self, b)",
          "Solve `Aᵀ x = b`, returning `x`. Requires a prior :meth:`factor`.")
      .method<&PySparseLU::solve_many<kPlain>>(
          "solve_many($self, b_flat, n_rhs)",
          "Solve `A X = B` for `n_rhs` right-hand sides against the single held\n"
          "factor. ``b_flat`` is the row-major flatten of the ``(n_rhs, n)``\n"
          "right-hand-side block; the result is the matching flat ``(n_rhs, n)``\n"
          "solution.\n"
          "One factorization, many back-solves — the multi-RHS path the\n"
          "implicit-differentiation Jacobian (``jax.jacobian`` or a batched VJP) needs.")
      .method<&PySparseLU::solve_many<kTransposed>>(
          "solve_transpose_many($self, b_flat, n_rhs)",
          "Like :meth:`solve_many` but solves `Aᵀ X = B` (the VJP direction).")
      .add_to(module);
}

}  // namespace tarsel::py
