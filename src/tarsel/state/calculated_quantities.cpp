/*
 * Ties the calculations to their data, problem and settings, and looks up each group's bounds and
 * expansion matrix once, for use through pointers later.
 */
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

VozizCalculatedQuantities::VozizCalculatedQuantities(const VozizData& data, VozizNlp& nlp,
                                                     const Settings& settings)
    : data_(data), nlp_(nlp), settings_(settings) {
  for (const BoundKind kind : kBoundKinds) {
    groups_[kind].bounds = &bound_values(nlp, kind);
    groups_[kind].expansion = &bound_expansion(nlp, kind);
  }
}

}  // namespace tarsel
