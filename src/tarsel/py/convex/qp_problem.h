/*
 * Holds the problem data behind a shared pointer, so that a solve can read it through `data()`
 * while a batch takes part in its ownership through `shared_data()`.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsel/convex/batch.h"
#include "tarsel/py/binding/instance.h"

namespace tarsel::py {

/// Python's `QpProblem`: checked, immutable problem data, which solves and batches share.
class PyQpProblem {
 public:
  static constexpr Binding kBinding{.name = "QpProblem"};

  using Indices = std::vector<std::int64_t>;
  using Numbers = std::vector<double>;

  PyQpProblem(std::size_t n, Numbers c, const Indices& p_rows, const Indices& p_cols,
              const Numbers& p_vals, const Indices& a_rows, const Indices& a_cols,
              const Numbers& a_vals, Numbers b, const Indices& g_rows, const Indices& g_cols,
              const Numbers& g_vals, Numbers h, Numbers lb, Numbers ub);

  // The reference is valid while something still owns the data; copy `shared_data()` to keep it
  // beyond this object.
  [[nodiscard]] const convex::ConvexProblem& data() const { return *data_; }
  [[nodiscard]] const convex::SharedProblem& shared_data() const { return data_; }

  [[nodiscard]] std::size_t n() const { return data_->n; }
  [[nodiscard]] std::size_t m_eq() const { return data_->m_eq(); }
  [[nodiscard]] std::size_t m_ineq() const { return data_->m_ineq(); }

 private:
  // The accessors dereference this without a null test, so the constructor must set it before it
  // returns.
  convex::SharedProblem data_;
};

using QpProblemArgument = Shared<PyQpProblem>;

}  // namespace tarsel::py
