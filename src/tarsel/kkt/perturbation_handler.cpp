/*
 * Picks the next diagonal shifts after each outcome of a factorization. perturb_for_new_system
 * opens a system, and the other two operations raise the shifts of that same system until one
 * factorizes with the right inertia or δx passes its limit. Alongside, a small state machine
 * records which shifts the current system has been tried with. A later call reads that record to
 * decide whether the Hessian or the Jacobian is degenerate, so the verdicts and the last useful δx
 * carry over from system to system.
 */
#include "tarsel/kkt/perturbation_handler.h"

#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "tarsel/observability/debug_switch.h"
#include "tarsel/observability/log.h"
#include "tarsel/state/voziz_data.h"

namespace tarsel {

PDPerturbationHandler::PDPerturbationHandler(const Settings& settings)
    : settings_(settings), debug_(debug_switch_is_on("TARSEL_DBG_PERT", log::kLinsol)) {}

std::optional<PdPerturbation> PDPerturbationHandler::perturb_for_new_system(VozizData& data) {
  // Has to come before test_status_ is set anew, since it judges the stage at which the previous
  // system ended.
  finalize_degeneracy_test(data);
  // A system that needed no δx leaves the older value as the guide.
  if (current_.delta_x > 0.0) delta_x_last_ = current_.delta_x;
  current_ = {};

  // Once both verdicts are in, testing ends. With perturb_always_cd the test starts at the stage
  // where δc is already positive.
  if (!hessian_undetermined() && !jacobian_undetermined()) {
    test_status_ = DegeneracyTest::NoTest;
  } else if (settings_.perturb_always_cd) {
    test_status_ = DegeneracyTest::TestCPosXZero;
  } else {
    test_status_ = DegeneracyTest::TestCZeroXZero;
  }

  const bool jacobian_degenerate = jac_degenerate_ == DegeneracyStatus::Degenerate;
  if (jacobian_degenerate) data.info_string += "l";
  if (jacobian_degenerate || settings_.perturb_always_cd) perturb_constraints(data.mu);
  // A degenerate Hessian gets a positive δx before the first factorization, without waiting for a
  // failure.
  if (hess_degenerate_ == DegeneracyStatus::Degenerate && !increase_hessian_perturbation(data)) {
    return std::nullopt;
  }
  return report(data);
}

std::optional<PdPerturbation> PDPerturbationHandler::perturb_for_singularity(VozizData& data) {
  const bool testing =
      test_status_ != DegeneracyTest::NoTest && (hessian_undetermined() || jacobian_undetermined());
  if (testing) {
    // During the test its stages decide. Otherwise δc goes first if it is still zero, because
    // dependent constraint rows keep the matrix singular whatever δx is, and δx grows after that.
    if (!advance_degeneracy_test(data)) return std::nullopt;
  } else if (current_.delta_c <= 0.0) {
    perturb_constraints(data.mu);
    data.info_string += "L";
  } else if (!increase_hessian_perturbation(data)) {
    return std::nullopt;
  }
  return report(data);
}

std::optional<PdPerturbation> PDPerturbationHandler::perturb_for_wrong_inertia(VozizData& data) {
  if (debug_) {
    const auto text = [](double value) { return base::exponent_text(value, 2); };
    log::debug(log::kLinsol, "[PERT] iter={} WRONG_INERTIA mu={} dx_last={} dx_curr={}",
               data.iter_count, text(data.mu), text(delta_x_last_), text(current_.delta_x));
  }
  // A wrong inertia still means a nonsingular matrix, so the stage reached can be judged.
  finalize_degeneracy_test(data);
  if (increase_hessian_perturbation(data)) return report(data);
  // The constraint shift is the last resort; if it is already there, nothing is left to try.
  if (current_.delta_c != 0.0) return std::nullopt;

  // No Hessian shift has helped, so the constraints may be to blame: shift them and start again.
  perturb_constraints(data.mu);
  // The failed increase has set delta_x_last_ to zero, so with δx cleared as well the next
  // increase begins again at first_hessian_perturbation.
  clear_hessian_perturbation();
  test_status_ = DegeneracyTest::NoTest;
  if (hess_degenerate_ == DegeneracyStatus::Degenerate) {
    // The δx that this verdict called for did not help, so the question is opened again for later
    // systems.
    hess_degenerate_ = DegeneracyStatus::NotYetDetermined;
  }
  if (!increase_hessian_perturbation(data)) return std::nullopt;
  return report(data);
}

bool PDPerturbationHandler::hessian_undetermined() const {
  return hess_degenerate_ == DegeneracyStatus::NotYetDetermined;
}

bool PDPerturbationHandler::jacobian_undetermined() const {
  return jac_degenerate_ == DegeneracyStatus::NotYetDetermined;
}

bool PDPerturbationHandler::confirm_degeneracy() {
  // Both blocks share this count and it is not reset. With the default limit of 3, the third
  // confirmation and those after it answer true.
  return ++degen_iters_ >= settings_.degen_iters_max;
}

// The matrix was nonsingular at the stage reached: a block without a shift is sound, and a block
// with one is suspected once more.
void PDPerturbationHandler::finalize_degeneracy_test(VozizData& data) {
  using enum DegeneracyTest;
  // The two stages listed are those with δx = 0; the pair below has δc = 0.
  const bool hessian_sound =
      hessian_undetermined() && (test_status_ == TestCZeroXZero || test_status_ == TestCPosXZero);
  const bool jacobian_sound =
      jacobian_undetermined() && (test_status_ == TestCZeroXZero || test_status_ == TestCZeroXPos);
  if (hessian_sound) hess_degenerate_ = DegeneracyStatus::NotDegenerate;
  if (jacobian_sound) jac_degenerate_ = DegeneracyStatus::NotDegenerate;
  if (hessian_sound) {
    data.info_string += jacobian_sound ? "Nhj " : "Nh ";
  } else if (jacobian_sound) {
    data.info_string += "Nj ";
  }

  if (test_status_ == TestCPosXZero && jacobian_undetermined()) {
    if (confirm_degeneracy()) {
      jac_degenerate_ = DegeneracyStatus::Degenerate;
      data.info_string += "Dj ";
    }
    data.info_string += "L";
  } else if (test_status_ == TestCZeroXPos && hessian_undetermined()) {
    if (confirm_degeneracy()) {
      hess_degenerate_ = DegeneracyStatus::Degenerate;
      data.info_string += "Dh ";
    }
  } else if (test_status_ == TestCPosXPos) {
    if (confirm_degeneracy()) {
      hess_degenerate_ = DegeneracyStatus::Degenerate;
      jac_degenerate_ = DegeneracyStatus::Degenerate;
      data.info_string += "Dhj ";
    }
    data.info_string += "L";
  }
}

// The matrix was singular at the stage reached: try δc alone, then δx alone, then both.
bool PDPerturbationHandler::advance_degeneracy_test(VozizData& data) {
  using enum DegeneracyTest;
  if (test_status_ == TestCZeroXZero && jacobian_undetermined()) {
    perturb_constraints(data.mu);
    test_status_ = TestCPosXZero;
    return true;
  }

  DegeneracyTest next = TestCPosXPos;
  // Reached with the Jacobian already judged. With both blocks undetermined, default settings and
  // μ = 1e-4, repeated singularity gives δc = 1e-9 alone, then δx = 1e-4 alone, then δc = 1e-9
  // with δx = 1e-2.
  if (test_status_ == TestCZeroXZero) {
    next = TestCZeroXPos;
  } else if (test_status_ == TestCPosXZero && !settings_.perturb_always_cd) {
    // Removes δc so that the next stage tests δx by itself. Under perturb_always_cd it stays, and
    // the test moves straight to both shifts.
    clear_constraint_perturbation();
    next = TestCZeroXPos;
  } else if (test_status_ == TestCZeroXPos) {
    perturb_constraints(data.mu);
  }
  if (!increase_hessian_perturbation(data)) return false;
  test_status_ = next;
  return true;
}

void PDPerturbationHandler::perturb_constraints(double mu) {
  // With the default settings μ = 1e-4 gives 1e-8 · 0.1 = 1e-9, so the shift fades slowly as μ
  // falls.
  current_.delta_c = settings_.jacobian_regularization_value *
                     std::pow(mu, settings_.jacobian_regularization_exponent);
  current_.delta_d = current_.delta_c;
}

void PDPerturbationHandler::clear_constraint_perturbation() {
  current_.delta_c = 0.0;
  current_.delta_d = 0.0;
}

void PDPerturbationHandler::clear_hessian_perturbation() {
  current_.delta_x = 0.0;
  current_.delta_s = 0.0;
}

double PDPerturbationHandler::next_hessian_perturbation() const {
  if (current_.delta_x != 0.0) {
    // With a last δx of 1e-6 the reach is 0.1: below it δx grows by 8 a step, beyond it by 100. A
    // last δx of zero is no guide from the start, so δx runs 1e-4, 1e-2, 1.
    const bool unguided = settings_.last_value_reach * delta_x_last_ < current_.delta_x;
    return current_.delta_x *
           (unguided ? settings_.perturb_inc_fact_first : settings_.perturb_inc_fact);
  }
  if (delta_x_last_ == 0.0) return settings_.first_hessian_perturbation;
  // Starting lower than last time lets the shift shrink over the run: after 0.03 a new system
  // tries 0.01, then 0.08. The floor keeps it from fading to zero.
  return std::max(settings_.min_hessian_perturbation, delta_x_last_ * settings_.perturb_dec_fact);
}

bool PDPerturbationHandler::increase_hessian_perturbation(VozizData& data) {
  current_.delta_x = next_hessian_perturbation();
  if (current_.delta_x > settings_.max_hessian_perturbation) {
    // Forgets a guide that led past the limit, which perturb_for_wrong_inertia relies on when it
    // starts again.
    delta_x_last_ = 0.0;
    data.info_string += "dx";
    return false;
  }
  current_.delta_s = current_.delta_x;
  return true;
}

PdPerturbation PDPerturbationHandler::report(VozizData& data) const {
  data.regularization = current_.delta_x;
  return current_;
}

}  // namespace tarsel
