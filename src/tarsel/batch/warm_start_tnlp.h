#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tarsel/batch/capturing_tnlp.h"

namespace tarsel {

/// The end of an earlier solve, from which another can start.
struct WarmIterate {
  std::optional<double> mu;
  std::vector<double> x, mult_g, mult_x_L, mult_x_U;
};

/// A capturing wrapper that serves the starting point from a warm iterate. The iterate is never
/// used in part: unless all that is asked for fits, the wrapped problem answers.
class WarmStartTnlp final : public CapturingTnlp {
 public:
  WarmStartTnlp(WarmIterate warm, std::shared_ptr<TNLP> inner)
      : CapturingTnlp(std::move(inner)), warm_(std::move(warm)) {}

  bool get_starting_point(const StartingPointBuffers& start) override;

 private:
  [[nodiscard]] bool fits(const StartingPointBuffers& start) const;

  WarmIterate warm_;
};

}  // namespace tarsel
