/*
 * Turns a user's problem into an adapter, or into an exception that says what is wrong with it.
 * The checks run from cheap to dependent: thresholds, then sizes, then bounds, whose buffers need
 * valid sizes, and last the partition.
 */
#include "tarsel/nlp/tnlp_adapter.h"

#include <string>

#include "base/format.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {
namespace {

// The default argument is evaluated where the function is called, so the exception records the
// line of the failed check.
base::Unexpected<Exception> invalid_tnlp(std::string message,
                                         std::uint32_t line = __builtin_LINE()) {
  return {Exception(ExceptionType::INVALID_TNLP, std::move(message), __FILE__, line)};
}

bool removal_leaves_too_few_variables(const ProblemPartition& partition) {
  // With three variables, two of them fixed, and two equalities, one variable would be left for
  // two equations. If all variables are fixed, this is false and they stay removed.
  return partition.n_fixed() > 0 && partition.n_x() > 0 && partition.n_c() > partition.n_x();
}

}  // namespace

OrException<TNLPAdapter> TNLPAdapter::create(std::shared_ptr<TNLP> tnlp, PartitionRules rules) {
  if (rules.nlp_upper_bound_inf <= rules.nlp_lower_bound_inf) {
    return base::Unexpected{
        Exception(ExceptionType::OPTION_INVALID,
                  R"(Option "nlp_lower_bound_inf" must be smaller than "nlp_upper_bound_inf".)")};
  }

  const std::optional<NlpInfo> info = tnlp->get_nlp_info();
  if (!info) return invalid_tnlp("TNLP::get_nlp_info returned None.");
  if (info->n < 1) {
    return invalid_tnlp(base::format("TNLP::get_nlp_info reported n = {} (must be > 0).", info->n));
  }
  if (info->m < 0) {
    return invalid_tnlp(base::format("TNLP::get_nlp_info reported m = {} (must be ≥ 0).", info->m));
  }

  const std::optional<ProblemBounds> bounds = query_bounds(*tnlp, *info);
  if (!bounds) return invalid_tnlp("TNLP::get_bounds_info returned false.");

  auto partition = partition_problem(*bounds, rules);
  if (!partition) return base::Unexpected{partition.error()};
  if (removal_leaves_too_few_variables(*partition)) {
    // `rules` is this function's own copy, so the caller's settings do not change. The same bounds
    // have already passed the consistency check.
    rules.relax_fixed = true;
    partition = partition_problem(*bounds, rules);
  }
  return TNLPAdapter(std::move(tnlp), *info, std::move(*partition));
}

}  // namespace tarsel
