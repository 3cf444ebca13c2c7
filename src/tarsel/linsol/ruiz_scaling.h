#pragma once

#include <limits>
#include <span>

#include "tarsel/linsol/sym_scaling_method.h"

namespace tarsel {

/// Ruiz equilibration: drives the largest magnitude of each row of diag(s)·A·diag(s) towards 1.
class RuizScaling final : public SymScalingMethod {
 public:
  struct Settings {
    int max_iterations = 10;
    double tolerance = 0.01;  ///< Stop once every row maximum is this close to 1.
    /// A row whose maximum is smaller counts as empty and keeps its factor.
    double min_column_norm = std::numeric_limits<double>::min();
  };

  RuizScaling() = default;
  explicit RuizScaling(const Settings& settings) : settings_(settings) {}

  /// Accepts 0-based and 1-based triplets. Fails on an index outside the matrix and on a factor
  /// that is not finite.
  bool compute_scaling_factors(Index dim, Index nnz, std::span<const Index> airn,
                               std::span<const Index> ajcn, std::span<const double> values,
                               std::span<double> scaling_factors) override;

 private:
  Settings settings_;
};

}  // namespace tarsel
