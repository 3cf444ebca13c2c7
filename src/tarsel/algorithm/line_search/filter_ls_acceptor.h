#pragma once

#include <optional>

#include "tarsel/algorithm/line_search/backtracking_ls_acceptor.h"

namespace tarsel {

/// The filter method: a trial point must improve θ or φ on the reference point and on every pair
/// in the filter. Near feasibility, a step that promises descent must deliver it (Armijo).
class FilterLSAcceptor final : public BacktrackingLSAcceptor {
 public:
  struct Settings {
    Filter::Margins margins;
    double eta_phi = 1e-8;  ///< Armijo factor.
    double delta = 1.0;     ///< Switching condition: α·(−∇φᵀΔ)^s_phi > delta·θ^s_theta.
    double s_phi = 2.3;
    double s_theta = 1.1;
    double theta_min_fact = 1e-4;  ///< Times max(1, first θ): what counts as nearly feasible.
    double theta_max_fact = 1e4;   ///< Times max(1, first θ): the largest acceptable θ.
    double obj_max_inc = 5.0;      ///< Orders of magnitude by which φ may rise in one step.
    double alpha_min_frac = 0.05;
    int max_filter_resets = 5;
    int filter_reset_trigger = 5;  ///< Successive searches held up by the filter that empty it.
  };

  FilterLSAcceptor() : FilterLSAcceptor(Settings{}) {}
  explicit FilterLSAcceptor(const Settings& settings);

  void reset() override;
  [[nodiscard]] double calculate_alpha_min(const LineSearchReference& reference) override;
  [[nodiscard]] bool check_trial_point(double alpha, const LineSearchReference& reference,
                                       const Measures& trial) override;
  char update_for_next_iteration(double alpha, const LineSearchReference& reference,
                                 const Measures& trial) override;
  void augment_filter(const Measures& point) override;
  [[nodiscard]] std::optional<OuterFilter> outer_filter(const Measures& point) const override;
  void set_theta_max_fact(double factor) override;

 private:
  [[nodiscard]] double theta_min(double theta) const;
  [[nodiscard]] double theta_max(double theta) const;
  [[nodiscard]] bool promises_descent(double alpha, const LineSearchReference& reference) const;
  [[nodiscard]] bool armijo_holds(double alpha, const LineSearchReference& reference,
                                  const Measures& trial) const;
  [[nodiscard]] bool is_acceptable_to_reference(double alpha, const LineSearchReference& reference,
                                                const Measures& trial) const;
  void count_acceptance(bool follows_filter_rejection);

  Settings settings_;
  bool trace_;
  Filter filter_;
  std::optional<double> theta_min_;  ///< Both are fixed by the first line search.
  std::optional<double> theta_max_;
  int n_filter_resets_ = 0;
  int count_successive_filter_rejections_ = 0;
  bool last_rejection_due_to_filter_ = false;
};

}  // namespace tarsel
