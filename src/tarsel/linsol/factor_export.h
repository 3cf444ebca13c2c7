#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarsel {

/// A copy of the strictly lower part of L in P·A·Pᵀ = L·D·Lᵀ, as 1-based triplets.
struct FactorExport {
  std::vector<std::size_t> perm;  ///< 0-based; row k of the factor is row perm[k] of A.
  std::vector<std::uint32_t> L_irn;
  std::vector<std::uint32_t> L_jcn;
  std::optional<std::vector<double>> L_vals;  ///< Present only when values were asked for.
  std::size_t n = 0;
};

}  // namespace tarsel
