/*
 * Turns coordinate arrays given from Python into a checked `ConvexProblem` held behind a shared
 * pointer to const. The constructor checks lengths first, then builds the triplets while moving
 * the dense vectors in, and tests index ranges last, because the row limits of `A` and `G` are
 * read from the assembled problem. A failing check raises before `data_` is set, so a half-checked
 * problem is not reachable.
 */
#include "tarsel/py/convex/qp_problem.h"

#include <memory>
#include <string_view>
#include <utility>

#include "tarsel/py/binding/module.h"
#include "tarsel/py/registration.h"
#include "tarsel/py/vector_argument.h"

namespace tarsel::py {
namespace {

using convex::Triplet;
using Indices = PyQpProblem::Indices;
using Numbers = PyQpProblem::Numbers;

enum class Entries { Anywhere, LowerTriangle };

std::vector<Triplet> coo_triplets(std::string_view name, const Indices& rows, const Indices& cols,
                                  const Numbers& vals, Entries allowed) {
  // The loop below indexes `cols` and `vals` by the length of `rows`, so unequal lengths would
  // read past an end.
  if (rows.size() != cols.size() || rows.size() != vals.size()) {
    raise_value_error("{}: rows/cols/vals must have equal length ({}, {}, {})", name, rows.size(),
                      cols.size(), vals.size());
  }
  std::vector<Triplet> triplets;
  triplets.reserve(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // The sign has to be tested before the cast to `std::size_t`, which would turn -1 into a huge
    // positive index.
    if (rows[k] < 0 || cols[k] < 0) raise_value_error("{}: negative index at entry {}", name, k);
    // The diagonal is allowed: (2,1) and (2,2) pass, while (1,2) raises.
    if (allowed == Entries::LowerTriangle && cols[k] > rows[k]) {
      raise_value_error(
          "{}: entry ({},{}) is in the strict upper triangle; pass only the lower triangle of the "
          "symmetric Hessian P",
          name, rows[k], cols[k]);
    }
    // Duplicates stay as separate triplets here; two entries at (0,0) give two elements.
    triplets.push_back(
        {static_cast<std::size_t>(rows[k]), static_cast<std::size_t>(cols[k]), vals[k]});
  }
  return triplets;
}

void check_range(std::string_view name, const std::vector<Triplet>& triplets, std::size_t rows,
                 std::size_t cols) {
  for (const Triplet& entry : triplets) {
    // Both fields are unsigned, so the upper limit is enough. With `cols` = 3, column 2 passes and
    // column 3 raises; with `rows` = 0 any entry raises.
    if (entry.row >= rows || entry.col >= cols) {
      raise_value_error("{}: entry ({},{}) is out of range", name, entry.row, entry.col);
    }
  }
}

void check_bounds(std::string_view name, const Numbers& bounds, std::size_t n) {
  // An empty array passes for any `n`, so a side without bounds need not be filled in.
  if (!bounds.empty() && bounds.size() != n) {
    raise_value_error("{} has length {}, expected 0 or n = {}", name, bounds.size(), n);
  }
  check_bounds_are_numbers(bounds, name);
}

}  // namespace

PyQpProblem::PyQpProblem(std::size_t n, Numbers c, const Indices& p_rows, const Indices& p_cols,
                         const Numbers& p_vals, const Indices& a_rows, const Indices& a_cols,
                         const Numbers& a_vals, Numbers b, const Indices& g_rows,
                         const Indices& g_cols, const Numbers& g_vals, Numbers h, Numbers lb,
                         Numbers ub) {
  // The length checks on `c`, `lb` and `ub` must come before the moves below, which leave those
  // vectors without their contents.
  if (c.size() != n) raise_value_error("c has length {}, expected n = {}", c.size(), n);
  check_bounds("lb", lb, n);
  check_bounds("ub", ub, n);
  convex::ConvexProblem problem{
      .P = coo_triplets("P", p_rows, p_cols, p_vals, Entries::LowerTriangle),
      .c = std::move(c),
      .A = coo_triplets("A", a_rows, a_cols, a_vals, Entries::Anywhere),
      .b = std::move(b),
      .G = coo_triplets("G", g_rows, g_cols, g_vals, Entries::Anywhere),
      .h = std::move(h),
      .lb = std::move(lb),
      .ub = std::move(ub),
      .n = n};
  check_range("P", problem.P, n, n);
  check_range("A", problem.A, problem.m_eq(), n);
  check_range("G", problem.G, problem.m_ineq(), n);
  data_ = std::make_shared<const convex::ConvexProblem>(std::move(problem));
}

// The template arguments of `constructor` repeat the parameter types of `PyQpProblem` in order.
// Neighbours such as `h`, `lb` and `ub` share a type, so the compiler would not notice if two were
// swapped.
void register_qp_problem(Module& module) {
  Class<PyQpProblem>(
      "A convex program: minimize `x'Px/2 + c'x` subject to `Ax = b`, `Gx <= h` and\n"
      "`lb <= x <= ub`. The matrices are 0-based coordinate triplets whose duplicates\n"
      "add up; of the symmetric `P` only the lower triangle is given. Immutable.")
      .constructor<std::size_t, Numbers, Indices, Indices, Numbers, Indices, Indices, Numbers,
                   Numbers, Indices, Indices, Numbers, Numbers, Numbers, Numbers>(
          "QpProblem(n, c, p_rows=..., p_cols=..., p_vals=..., a_rows=..., a_cols=..., "
          "a_vals=..., b=..., g_rows=..., g_cols=..., g_vals=..., h=..., lb=..., ub=...)")
      .property<&PyQpProblem::n>("n")
      .property<&PyQpProblem::m_eq>("m_eq")
      .property<&PyQpProblem::m_ineq>("m_ineq")
      .add_to(module);
}

}  // namespace tarsel::py
