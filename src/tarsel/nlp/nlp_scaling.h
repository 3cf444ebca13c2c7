#pragma once

#include <span>
#include <vector>

#include "tarsel/nlp/tnlp_adapter.h"

namespace tarsel {

enum class NlpScalingMethod { None, GradientBased, UserScaling };

struct NlpScalingSettings {
  NlpScalingMethod method = NlpScalingMethod::GradientBased;
  double max_gradient = 100.0;  ///< Steeper functions are scaled down to this.
  double min_value = 1e-8;      ///< The smallest magnitude of a factor.
  double obj_target = 0.0;      ///< If positive, the objective's gradient is scaled to this.
  double constr_target = 0.0;   ///< If positive, every row's gradient is scaled to this.
};

/// The factors of the objective and of the rows; an empty list stands for all ones.
struct NlpScaling {
  double objective = 1.0;
  std::vector<double> c;
  std::vector<double> d;
};

/// The factors from the gradients at the starting point, or from the problem itself. What depends
/// on a request that the problem refuses stays unscaled. `jacobian_rows` has the 0-based row of
/// each of the problem's Jacobian triplets.
[[nodiscard]] NlpScaling compute_nlp_scaling(const TNLPAdapter& adapter,
                                             std::span<const Index> jacobian_rows,
                                             const NlpScalingSettings& settings);

}  // namespace tarsel
