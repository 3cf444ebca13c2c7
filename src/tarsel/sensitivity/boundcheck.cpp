/*
 * Shortens a step in place, one bound at a time, wherever x + dx would overshoot a bound of x.
 */
#include "tarsel/sensitivity/boundcheck.h"

#include "tarsel/linalg/dense_vector.h"
#include "tarsel/linalg/expansion_matrix.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/state/bound_kind.h"

namespace tarsel {

std::size_t boundcheck(double eps, const VozizNlp& nlp, std::span<const double> x,
                       std::span<double> dx) {
  if (std::ssize(x) != nlp.n_x() || dx.size() != x.size()) return 0;
  std::size_t changed = 0;
  for (const BoundKind kind : kBoundsOfX) {
    const auto* expansion = bound_expansion(nlp, kind).as<ExpansionMatrix>();
    const auto* bounds = bound_values(nlp, kind).as<DenseVector>();
    if (expansion == nullptr || bounds == nullptr) continue;
    const double inwards = slack_sign(kind);
    for (Index k = 0; k < bounds->dim(); ++k) {
      const Index i = expansion->expanded_pos()[k];
      const double bound = bounds->values()[k];
      // A sign of −1 turns the test into x + dx > bound + eps. With sign 1, bound 0, eps 0.001, x
      // 0.5 and dx −0.7, −0.2 < −0.001 holds and dx becomes −0.5.
      if (inwards * (x[i] + dx[i]) < inwards * bound - eps) {
        dx[i] = bound - x[i];
        ++changed;
      }
    }
  }
  return changed;
}

}  // namespace tarsel
