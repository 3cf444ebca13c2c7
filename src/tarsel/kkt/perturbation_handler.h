#pragma once

#include <cstdint>
#include <optional>

#include "tarsel/state/pd_perturbation.h"

namespace tarsel {

struct VozizData;

/// Chooses the shifts that give the KKT matrix the inertia of a descent step: δx = δs on the
/// Hessian blocks and δc = δd on the constraint blocks.
///
/// The first systems of a run also serve as a test of which shifts they cannot do without. A block
/// that keeps needing its shift is declared degenerate and gets it from the start of every system.
///
/// Each operation answers the next shifts to try, or nothing once δx has passed its limit. It reads
/// μ from `data`, and leaves δx and its notes for the iteration table there.
class PDPerturbationHandler {
 public:
  struct Settings {
    double max_hessian_perturbation = 1e20;
    double min_hessian_perturbation = 1e-20;
    double first_hessian_perturbation = 1e-4;
    double perturb_inc_fact_first = 100.0;  ///< Growth of δx while the last δx is no guide.
    double perturb_inc_fact = 8.0;
    double perturb_dec_fact = 1.0 / 3.0;  ///< A new system starts from this share of the last δx.
    double last_value_reach = 1e5;        ///< The last δx is a guide up to this multiple of it.
    double jacobian_regularization_value = 1e-8;  ///< δc = value·μ^exponent.
    double jacobian_regularization_exponent = 0.25;
    int degen_iters_max = 3;         ///< Confirmations that make a block degenerate.
    bool perturb_always_cd = false;  ///< Shift the constraint blocks in every system.
  };

  PDPerturbationHandler() : PDPerturbationHandler(Settings{}) {}
  explicit PDPerturbationHandler(const Settings& settings);

  [[nodiscard]] std::optional<PdPerturbation> perturb_for_new_system(VozizData& data);
  [[nodiscard]] std::optional<PdPerturbation> perturb_for_singularity(VozizData& data);
  [[nodiscard]] std::optional<PdPerturbation> perturb_for_wrong_inertia(VozizData& data);

  [[nodiscard]] const PdPerturbation& current_perturbation() const { return current_; }

 private:
  enum class DegeneracyStatus : std::uint8_t { NotDegenerate, Degenerate, NotYetDetermined };

  /// Which of δc and δx the test has made positive for the current system.
  enum class DegeneracyTest : std::uint8_t {
    NoTest,
    TestCZeroXZero,
    TestCPosXZero,
    TestCZeroXPos,
    TestCPosXPos,
  };

  [[nodiscard]] bool hessian_undetermined() const;
  [[nodiscard]] bool jacobian_undetermined() const;
  bool confirm_degeneracy();
  void finalize_degeneracy_test(VozizData& data);
  bool advance_degeneracy_test(VozizData& data);

  void perturb_constraints(double mu);
  void clear_constraint_perturbation();
  void clear_hessian_perturbation();
  [[nodiscard]] double next_hessian_perturbation() const;
  bool increase_hessian_perturbation(VozizData& data);
  PdPerturbation report(VozizData& data) const;

  Settings settings_;
  bool debug_;
  PdPerturbation current_;
  double delta_x_last_ = 0.0;  ///< The latest positive δx of an earlier system.
  int degen_iters_ = 0;        ///< Confirmations so far, of either block.
  DegeneracyTest test_status_ = DegeneracyTest::NoTest;
  DegeneracyStatus hess_degenerate_ = DegeneracyStatus::NotYetDetermined;
  DegeneracyStatus jac_degenerate_ = DegeneracyStatus::NotYetDetermined;
};

}  // namespace tarsel
