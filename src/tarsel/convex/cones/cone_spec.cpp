/*
 * Sizes and classifies cone specifications. A matrix cone counts its packed triangle, so order 3
 * covers 6 rows.
 */
#include "tarsel/convex/cones/cone_spec.h"

#include <algorithm>

#include "tarsel/convex/checked_size.h"

namespace tarsel::convex {

std::size_t ConeSpec::rows() const { return kind == ConeKind::Psd ? triangle_size(dim) : dim; }

std::size_t total_rows(std::span<const ConeSpec> specs) {
  std::size_t sum = 0;
  // Saturating keeps an oversized total at the largest size instead of letting it wrap round to a
  // small, plausible one.
  for (const ConeSpec& spec : specs) sum = saturating_sum(sum, spec.rows());
  return sum;
}

bool has_psd_cone(std::span<const ConeSpec> specs) {
  return std::ranges::find(specs, ConeKind::Psd, &ConeSpec::kind) != specs.end();
}

bool has_nonsymmetric_cone(std::span<const ConeSpec> specs) {
  return !std::ranges::all_of(specs, &ConeSpec::is_symmetric);
}

}  // namespace tarsel::convex
