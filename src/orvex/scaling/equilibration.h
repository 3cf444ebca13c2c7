#pragma once

#include <vector>

#include "orvex/sparse/csc_matrix.h"

namespace orvex {

/// Sets `scale` to factors s under which the largest |sᵢ·aᵢⱼ·sⱼ| of every nonzero row is close to
/// 1, by at most ten passes of sᵢ ← sᵢ/√(row maximum). `scratch` only lends its storage.
void infnorm_equilibrate(const CscMatrix& matrix, std::vector<double>& scale,
                         std::vector<double>& scratch);

/// ‖S·A·S‖∞, ignoring rows whose sum is NaN. `scratch` only lends its storage.
[[nodiscard]] double scaled_inf_norm(const CscMatrix& matrix, std::span<const double> scale,
                                     std::vector<double>& scratch);

}  // namespace orvex
