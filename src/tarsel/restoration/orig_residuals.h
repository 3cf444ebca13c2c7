#pragma once

#include "tarsel/linalg/vector.h"

namespace tarsel {

class VozizNlp;
struct IteratesVector;

/// The residuals of the original constraints at an iterate of the restoration problem.
struct OrigResiduals {
  SharedVector c;
  SharedVector d_minus_s;

  [[nodiscard]] static OrigResiduals at(const IteratesVector& resto_iterate, VozizNlp& orig_nlp);

  /// ‖(c, d − s)‖∞; NaN if any entry is.
  [[nodiscard]] double violation() const;
};

}  // namespace tarsel
