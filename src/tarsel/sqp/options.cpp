/*
 * Fills the settings of an SQP solve from a list of named options. A fresh `SqpOptions` supplies
 * the defaults, and each read names an option and the field that it sets, with a table of words
 * where the field is an enumeration. The settings of the QP solver are read last, into the nested
 * `qp` member.
 */
#include "tarsel/sqp/options.h"

#include "tarsel/common/option_reader.h"

namespace tarsel::sqp {
namespace {

/// The standard registry has none of these names.
void read_subproblem_options(const OptionReader& read, qp::ActiveSetQpOptions& qp) {
  read("sqp_qp_max_iter", qp.max_iter);
  read("sqp_qp_feas_tol", qp.feas_tol);
  read("sqp_qp_opt_tol", qp.opt_tol);
  read("sqp_qp_elastic_gamma", qp.elastic_gamma);
  read("sqp_qp_anti_cycling", qp.anti_cycling,
       {{"expand", qp::AntiCycling::Expand},
        {"bland", qp::AntiCycling::Bland},
        {"none", qp::AntiCycling::None}});
}

}  // namespace

SqpOptions SqpOptions::from_options_list(const OptionsList& options) {
  const OptionReader read(options);
  SqpOptions sqp;
  read("sqp_tol", sqp.tol);
  read("sqp_constr_viol_tol", sqp.constr_viol_tol);
  read("sqp_dual_inf_tol", sqp.dual_inf_tol);
  read("sqp_l1_penalty", sqp.l1_penalty);
  read("sqp_l1_penalty_safety", sqp.l1_penalty_safety);
  read("sqp_l1_penalty_max", sqp.l1_penalty_max);
  // The line search multiplies α by the first of these after each rejected trial and gives up once
  // α is no longer above the second.
  read("sqp_bt_reduction", sqp.bt_reduction);
  read("sqp_bt_min_alpha", sqp.bt_min_alpha);
  read("sqp_max_iter", sqp.max_iter);
  // Matters only for `HessianKind::LBfgs`.
  read("sqp_lbfgs_max_history", sqp.lbfgs_max_history);
  read("sqp_print_level", sqp.print_level);
  // This is how a problem without second derivatives announces itself; `sqp_hessian` overrides it.
  read("hessian_approximation", sqp.hessian,
       {{"exact", HessianKind::Exact}, {"limited-memory", HessianKind::LBfgs}});
  // Must follow the read above, since both set the same field: "limited-memory" there and
  // "damped-bfgs" here give damped BFGS.
  read("sqp_hessian", sqp.hessian,
       {{"exact", HessianKind::Exact},
        {"damped-bfgs", HessianKind::DampedBfgs},
        {"lbfgs", HessianKind::LBfgs}});
  read("sqp_globalization", sqp.globalization,
       {{"filter", Globalization::Filter}, {"l1-elastic", Globalization::L1Elastic}});
  read_subproblem_options(read, sqp.qp);
  return sqp;
}

}  // namespace tarsel::sqp
