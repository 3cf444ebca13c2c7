#pragma once

#include <cstdint>

#include "tarsel/common/types.h"
#include "tarsel/linalg/vector.h"
#include "tarsel/state/bound_kind.h"

namespace tarsel {

class VozizCalculatedQuantities;
struct VozizData;

enum class QualityFunctionNormType : std::uint8_t { OneNorm, TwoNormSquared, TwoNorm, MaxNorm };

enum class QualityFunctionCentrality : std::uint8_t { None, Log, Reciprocal, CubedReciprocal };

/// The norms of the three groups of optimality conditions, and the sizes of the groups.
struct QualityFunctionAggregates {
  double dual_aggr = 0.0;    ///< At the current iterate.
  double primal_aggr = 0.0;  ///< At the current iterate.
  double compl_aggr = 0.0;   ///< After the step.
  Index n_dual = 0;
  Index n_pri = 0;
  Index n_comp = 0;
};

/// q(σ): the optimality error that a linear model predicts after the longest permitted step along
/// `delta_aff` + σ·`delta_cen`. It holds for the iterate, directions and τ it was made with.
class QualityFunction {
 public:
  struct Settings {
    QualityFunctionNormType norm_type = QualityFunctionNormType::TwoNormSquared;
    QualityFunctionCentrality centrality = QualityFunctionCentrality::None;
    bool balancing_term = false;  ///< Penalizes complementarity that runs ahead of feasibility.
  };

  /// With `trace`, every evaluation is logged.
  QualityFunction(const Settings& settings, const VozizData& data,
                  const VozizCalculatedQuantities& cq, bool trace = false);

  [[nodiscard]] double operator()(double sigma);

 private:
  /// Positive values with their changes along the two directions.
  struct Moving {
    const Vector* value = nullptr;
    SharedVector affine;
    SharedVector centering;
    OwnedVector work;  ///< The combined step, then the values after it.
  };

  /// Leaves the values after the step in `work` and answers the step length.
  double advance(PerBoundKind<Moving>& side, double sigma) const;

  Settings settings_;
  bool trace_;
  double tau_;
  QualityFunctionAggregates aggregates_;
  PerBoundKind<Moving> slacks_;
  PerBoundKind<Moving> multipliers_;
};

/// The formula of q, given the step lengths and the centrality ξ after the step.
[[nodiscard]] double quality_function_value(const QualityFunction::Settings& settings,
                                            double alpha_primal, double alpha_dual, double xi,
                                            const QualityFunctionAggregates& aggregates);

}  // namespace tarsel
