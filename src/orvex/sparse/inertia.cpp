/*
 * Formats the three eigenvalue counts as text; the doubled braces print as single ones.
 */
#include "orvex/sparse/inertia.h"

#include "base/format.h"

namespace orvex {

std::string to_string(const Inertia& inertia) {
  return base::format("Inertia {{ positive: {}, negative: {}, zero: {} }}", inertia.positive,
                      inertia.negative, inertia.zero);
}

}  // namespace orvex
