/*
 * Limits μ to an interval whose ends are checked first.
 */
#include "tarsel/algorithm/mu/mu_range.h"

#include <algorithm>

#include "base/check.h"
#include "base/format.h"
#include "base/number_text.h"

namespace tarsel {

double MuRange::clamp(double mu) const {
  // Negated to catch NaN ends too; std::clamp requires ordered ends.
  if (!(min <= max)) {
    base::fail(base::format("min > max, or either was NaN. min = {}, max = {}",
                            base::real_text(min), base::real_text(max)));
  }
  return std::clamp(mu, min, max);
}

}  // namespace tarsel
