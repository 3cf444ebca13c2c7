#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// Variable bounds that were not given are absent rather than stored as infinities.
struct UserBounds {
  std::optional<std::vector<double>> lb;
  std::optional<std::vector<double>> ub;
  std::vector<double> cl;
  std::vector<double> cu;
};

struct UserScaling {
  double obj_scaling = 1;
  std::optional<std::vector<double>> x_scaling;
  std::optional<std::vector<double>> g_scaling;
};

/// A nonlinear program whose functions are the methods of a Python object. Copies share the
/// vectors, which never change.
struct ProblemDefinition {
  Index n = 0;
  Index m = 0;
  Object problem_obj;
  bool has_hessian = false;
  std::shared_ptr<const UserBounds> bounds;
  std::shared_ptr<const UserScaling> user_scaling;  ///< Null when there is none.
};

/// Where a solve begins, with the multipliers that the user knows.
struct UserStart {
  std::vector<double> x;
  std::optional<std::vector<double>> lambda;
  std::optional<std::vector<double>> z_l;
  std::optional<std::vector<double>> z_u;
};

}  // namespace tarsel::py
