#pragma once

#include <span>
#include <vector>

#include "tarsel/common/exception.h"
#include "tarsel/common/types.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {

/// How the bounds of a problem are read.
struct PartitionRules {
  bool relax_fixed = false;            ///< Keep a fixed variable, with both of its bounds.
  double nlp_lower_bound_inf = -1e19;  ///< A lower bound at or below this is absent.
  double nlp_upper_bound_inf = 1e19;   ///< An upper bound at or above this is absent.
};

/// The split of a problem into kept and fixed variables, and into equality rows c and other rows d.
/// *Full* numbers are the problem's own, from 0; *reduced* ones count the kept variables.
struct ProblemPartition {
  static constexpr Index kRemoved = -1;

  std::vector<Index> reduced_to_full;
  std::vector<Index> full_to_reduced;  ///< `kRemoved` for a fixed variable.
  std::vector<Index> fixed_indices;    ///< Full numbers.
  std::vector<double> fixed_values;
  std::vector<Index> x_l_indices;  ///< Reduced numbers of the variables with a lower bound.
  std::vector<Index> x_u_indices;
  std::vector<Index> c_rows;  ///< Full numbers, increasing.
  std::vector<Index> d_rows;
  std::vector<Index> d_l_indices;  ///< Positions in d of the rows with a lower bound.
  std::vector<Index> d_u_indices;

  [[nodiscard]] Index n_full_x() const { return static_cast<Index>(full_to_reduced.size()); }
  [[nodiscard]] Index n_full_g() const { return n_c() + n_d(); }
  [[nodiscard]] Index n_x() const { return static_cast<Index>(reduced_to_full.size()); }
  [[nodiscard]] Index n_fixed() const { return static_cast<Index>(fixed_indices.size()); }
  [[nodiscard]] Index n_c() const { return static_cast<Index>(c_rows.size()); }
  [[nodiscard]] Index n_d() const { return static_cast<Index>(d_rows.size()); }

  /// Writes the values of the fixed variables into a list of all variables.
  void insert_fixed_values(std::span<double> full_x) const;
};

/// Fails if a lower bound exceeds its upper bound. A bound that is NaN is absent.
[[nodiscard]] OrException<ProblemPartition> partition_problem(const ProblemBounds& bounds,
                                                              const PartitionRules& rules);

}  // namespace tarsel
