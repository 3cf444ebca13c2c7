#pragma once

#include <memory>
#include <optional>

#include "tarsel/algorithm/line_search/backtracking_ls_acceptor.h"

namespace tarsel {

class Vector;

/// Accepts a point that achieves a share of the reduction which a quadratic model predicts for the
/// merit function φ + ν·θ. The penalty ν grows until the direction is one of descent.
class PenaltyLSAcceptor final : public BacktrackingLSAcceptor {
 public:
  struct Settings {
    double rho = 0.1;  ///< The predicted reduction is at least this share of ν·θ.
    double nu_inc = 1e-4;
    double nu_init = 1e-6;
    double eta_penalty = 1e-8;  ///< The share of the predicted reduction to achieve.
  };

  PenaltyLSAcceptor() : PenaltyLSAcceptor(Settings{}) {}
  explicit PenaltyLSAcceptor(const Settings& settings);
  ~PenaltyLSAcceptor() override;

  void reset() override;
  void init_this_line_search(const VozizCalculatedQuantities& cq,
                             const IteratesVector& delta) override;
  [[nodiscard]] double calculate_alpha_min(const LineSearchReference& reference) override;

  /// Measures against the start of this line search, whatever `reference` is.
  [[nodiscard]] bool check_trial_point(double alpha, const LineSearchReference& reference,
                                       const Measures& trial) override;
  char update_for_next_iteration(double alpha, const LineSearchReference& reference,
                                 const Measures& trial) override;

 private:
  struct Model;

  Settings settings_;
  double nu_;
  std::unique_ptr<Model> model_;
};

}  // namespace tarsel
