/*
 * Evaluates the original constraints at the x part of a restoration iterate, with s taken from the
 * same iterate, and measures their violation.
 */
#include "tarsel/restoration/orig_residuals.h"

#include <utility>

#include "base/extrema.h"
#include "tarsel/nlp/voziz_nlp.h"
#include "tarsel/restoration/resto_blocks.h"
#include "tarsel/state/iterates_vector.h"

namespace tarsel {

OrigResiduals OrigResiduals::at(const IteratesVector& resto_iterate, VozizNlp& orig_nlp) {
  const Vector& x_orig = block_of(*resto_iterate.x, kOrigBlock);
  // Copied because the subtraction works in place and must not alter the vector that `eval_d`
  // returned.
  OwnedVector d_minus_s = orig_nlp.eval_d(x_orig)->make_new_copy();
  d_minus_s->axpy(-1.0, *resto_iterate.s);
  return {.c = orig_nlp.eval_c(x_orig), .d_minus_s = std::move(d_minus_s)};
}

double OrigResiduals::violation() const {
  return base::max_carrying_nan(c->amax(), d_minus_s->amax());
}

}  // namespace tarsel
