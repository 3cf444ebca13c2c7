#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/nl/hessian_coloring.h"
#include "tarsel/nl/nl_file.h"
#include "tarsel/nl/tape.h"

namespace tarsel::nl {

/// A file with everything that evaluation needs to know of its structure. It never changes, so all
/// copies and variants of a model share it, on any thread.
struct CompiledModel {
  NlFile file;

  /// One tape for each summand: first the objective's, then those of each constraint. In a
  /// constraint's tapes the derivatives belong at their entries of the Jacobian.
  TapeSet tape_set;
  std::vector<std::size_t> con_starts;  ///< The first tape of each constraint, and the end.
  std::size_t max_ops = 0;              ///< The length of the longest tape.

  /// The sum of the objective's summands without a variable, signed as in the file.
  double obj_constant = 0.0;

  Ragged<Index> jac_rows;          ///< The ascending variables of each constraint.
  std::vector<double> jac_linear;  ///< What the linear terms add to each entry of the Jacobian.
  Ragged<Index> hess_rows;         ///< The ascending columns of each row, up to the diagonal.
  HessianColoring coloring;

  [[nodiscard]] TapeRange obj_tapes() const { return {0, con_starts.front()}; }
  [[nodiscard]] TapeRange con_tapes() const { return {con_starts.front(), con_starts.back()}; }
  [[nodiscard]] TapeRange con_tapes(std::size_t row) const {
    return {con_starts[row], con_starts[row + 1]};
  }
};

/// Fails when an external function cannot be found or a pattern is too large to number.
base::Expected<std::shared_ptr<const CompiledModel>, std::string> compile_model(NlFile file);

}  // namespace tarsel::nl
