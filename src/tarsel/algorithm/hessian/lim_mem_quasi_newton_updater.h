#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarsel/algorithm/hessian/hessian_updater.h"
#include "tarsel/linalg/matrix.h"
#include "tarsel/linalg/vector.h"

namespace tarsel {

struct IteratesVector;

enum class LimMemUpdateType : std::uint8_t { Bfgs, Sr1 };

/// Builds W = σ·I + V·Vᵀ − U·Uᵀ from first derivatives alone, by applying the most recent
/// Powell-damped BFGS or symmetric rank-one updates to σ·I.
class LimMemQuasiNewtonUpdater final : public HessianUpdater {
 public:
  struct Settings {
    LimMemUpdateType update_type = LimMemUpdateType::Bfgs;
    int max_history = 6;
    double init_val_min = 1e-8;  ///< Bounds of σ.
    double init_val_max = 1e8;
    double min_cosine = 1e-8;        ///< An update needs this much of an angle with the step.
    double damping_threshold = 0.2;  ///< BFGS is damped where sᵀy < this · sᵀBs.
  };

  explicit LimMemQuasiNewtonUpdater(const Settings& settings) : settings_(settings) {}

  void update_hessian(VozizData& data, const VozizCalculatedQuantities& cq) override;

 private:
  /// A step s and the change y of ∇ₓL along it.
  struct CurvaturePair {
    SharedVector s;
    SharedVector y;
  };

  /// A point with its first derivatives.
  struct Sample {
    SharedVector x;
    SharedVector grad_f;
    SharedMatrix jac_c;
    SharedMatrix jac_d;
  };

  /// Both gradients of the Lagrangian are taken with the same multipliers.
  static CurvaturePair pair_between(const Sample& from, const Sample& to,
                                    const IteratesVector& multipliers);
  /// Keeps the pair, in place of the oldest one if need be, unless it shows no usable curvature.
  void push_pair(CurvaturePair pair);
  [[nodiscard]] double initial_scale() const;

  Settings settings_;
  std::vector<CurvaturePair> pairs_;  ///< Oldest first.
  std::optional<Sample> last_;
};

}  // namespace tarsel
