/*
 * Tells whether the current iterate makes progress over recorded ones, by a sliding window of
 * errors or by a filter of (θ, f) pairs, as the settings choose. Testing leaves the history alone
 * and recording extends it, so an iterate should be tested before it is recorded, or it competes
 * with itself. The third kind records nothing and always passes.
 */
#include "tarsel/algorithm/mu/adaptive_mu_globalization.h"

#include <algorithm>

#include "base/extrema.h"
#include "base/format.h"
#include "base/number_text.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {
namespace {

double kkt_error(const VozizCalculatedQuantities& cq) {
  return cq.curr_primal_infeasibility() + cq.curr_dual_infeasibility() + cq.curr_avrg_compl();
}

}  // namespace

bool AdaptiveMuProgressTest::passes(const VozizCalculatedQuantities& cq) const {
  switch (settings_.kind) {
    case AdaptiveMuGlobalization::KktError:
      // Until enough errors are recorded, every iterate passes.
      return !window_is_full() || reduces_kkt_error(cq);
    case AdaptiveMuGlobalization::ObjConstrFilter:
      return passes_filter(cq);
    case AdaptiveMuGlobalization::NeverMonotoneMode:
      break;
  }
  return true;
}

void AdaptiveMuProgressTest::record(const VozizCalculatedQuantities& cq, int iteration) {
  if (settings_.kind == AdaptiveMuGlobalization::KktError) {
    // Dropping the oldest error first keeps the window at its fixed length.
    if (window_is_full()) kkt_error_window_.erase(kkt_error_window_.begin());
    kkt_error_window_.push_back(kkt_error(cq));
  } else if (settings_.kind == AdaptiveMuGlobalization::ObjConstrFilter) {
    const ObjConstrFilterEntry point{cq.curr_constraint_violation(), cq.curr_f(), iteration};
    // Ties go too, so a repeated point replaces its older entry and carries the newer iteration.
    std::erase_if(obj_constr_filter_, [&](const ObjConstrFilterEntry& entry) {
      return entry.theta >= point.theta && entry.f >= point.f;
    });
    obj_constr_filter_.push_back(point);
  }
}

double AdaptiveMuProgressTest::margin(const VozizCalculatedQuantities& cq) const {
  // The margin shrinks with the error near a solution, and the maximum caps it far away.
  return settings_.filter_margin_fact *
         base::min_ignoring_nan(settings_.filter_max_margin, cq.curr_nlp_error());
}

std::string AdaptiveMuProgressTest::filter_text() const {
  std::string text;
  for (const ObjConstrFilterEntry& entry : obj_constr_filter_) {
    text += base::format("{}({}, {}, {})", text.empty() ? "" : ", ", base::real_text(entry.theta),
                         base::real_text(entry.f), entry.iteration);
  }
  return "[" + text + "]";
}

bool AdaptiveMuProgressTest::window_is_full() const {
  // The floor of 1 matters: with a length of 0 an empty window would count as full, and recording
  // would erase from an empty vector.
  return std::ssize(kkt_error_window_) >= std::max(settings_.kkterror_red_iters, 1);
}

bool AdaptiveMuProgressTest::reduces_kkt_error(const VozizCalculatedQuantities& cq) const {
  const double error = kkt_error(cq);
  // Beating one entry is enough, in effect the largest. With errors 10, 4 and 6 and a factor of
  // 0.9, an error of 8 passes because 8 ≤ 9.
  return std::ranges::any_of(kkt_error_window_, [&](double earlier) {
    return error <= settings_.kkterror_red_fact * earlier;
  });
}

bool AdaptiveMuProgressTest::passes_filter(const VozizCalculatedQuantities& cq) const {
  // Entries are stored without a margin, so today's margin applies to old ones as well. Against an
  // entry (1, 5), a handicap of 0.1 turns (0.95, 5) into (1.05, 5.1), which fails.
  const double handicap = margin(cq);
  const double theta = cq.curr_constraint_violation() + handicap;
  const double f = cq.curr_f() + handicap;
  return std::ranges::none_of(obj_constr_filter_, [&](const ObjConstrFilterEntry& entry) {
    return theta > entry.theta && f > entry.f;
  });
}

}  // namespace tarsel
