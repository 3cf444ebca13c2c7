#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/nl/hessian_coloring.h"
#include "tarsel/nl/nl_file.h"
#include "tarsel/nl/tape.h"
#include "tarsel/nl/tape_sweeper.h"

namespace tarsel::nl {

/// A file with everything that evaluation needs to know of its structure. It never changes, so all
/// copies and variants of a model share it, on any thread.
struct CompiledModel {
  NlFile file;

  /// One tape for each summand: first the objective's, then those of each constraint. In a
  /// constraint's tapes the derivatives belong at their entries of the Jacobian.
  TapeSet tape_set;
  FunctionGroup objective;
  FunctionGroup constraints;
  std::size_t max_ops = 0;  ///< The length of the longest tape.

  /// The sum of the objective's summands without a variable, signed as in the file.
  double obj_constant = 0.0;

  Ragged<Index> jac_rows;          ///< The ascending variables of each constraint.
  std::vector<double> jac_linear;  ///< What the linear terms add to each entry of the Jacobian.
  Ragged<Index> hess_rows;         ///< The ascending columns of each row, up to the diagonal.
  HessianColoring coloring;
};

/// Fails when an external function cannot be found or a pattern is too large to number.
base::Expected<std::shared_ptr<const CompiledModel>, std::string> compile_model(NlFile file);

}  // namespace tarsel::nl
