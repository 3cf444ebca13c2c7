#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "orvex/lu/lu_matrix.h"
#include "tarsel/convex/problem.h"

namespace tarsel::convex {

/// A linear program as the simplex method sees it:
///
///     minimise cᵀx   subject to   [A; G]·x + s = [b; h],   lower ≤ (x, s) ≤ upper.
///
/// Variable n + i is the slack of row i. It is nonnegative, and fixed at 0 for an equality.
class StandardForm {
 public:
  explicit StandardForm(const ConvexProblem& problem);

  [[nodiscard]] std::size_t m() const { return rhs.size(); }
  [[nodiscard]] std::size_t n() const { return variable_count() - m(); }
  [[nodiscard]] std::size_t variable_count() const { return costs.size(); }

  /// The nonzeros of column aⱼ, by ascending row.
  [[nodiscard]] std::span<const orvex::LuEntry> column(std::size_t j) const {
    return {entries_.data() + starts_[j], entries_.data() + starts_[j + 1]};
  }

  /// cost − aⱼᵀy.
  [[nodiscard]] double reduced_cost(std::size_t j, double cost, ConstSlice y) const {
    for (const auto& [row, value] : column(j)) cost -= value * y[row];
    return cost;
  }

  /// v += alpha·aⱼ.
  void add_column(double alpha, std::size_t j, Slice v) const {
    for (const auto& [row, value] : column(j)) v[row] += alpha * value;
  }

  std::vector<double> costs;
  std::vector<double> lower;  ///< −∞ where there is none.
  std::vector<double> upper;  ///< +∞ where there is none.
  std::vector<double> rhs;

 private:
  /// Appends a variable whose column is the entries added since the last one.
  void close_variable(double cost, double lower_bound, double upper_bound);

  std::vector<std::size_t> starts_{0};
  std::vector<orvex::LuEntry> entries_;
};

/// The entries of [A; G].
[[nodiscard]] std::vector<Triplet> stacked_rows(const ConvexProblem& problem);

}  // namespace tarsel::convex
