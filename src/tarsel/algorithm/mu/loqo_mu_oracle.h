#pragma once

#include "tarsel/algorithm/mu/mu_range.h"

namespace tarsel {

/// The centrality rule μ = 0.1·min(0.05·(1 − ξ)/ξ, 2)³·`avrg_compl`, where ξ is the smallest
/// complementarity product over their average. It also stands in for an oracle that fails.
[[nodiscard]] double loqo_mu_oracle(MuRange range, double avrg_compl, double xi);

}  // namespace tarsel
