#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/extrema.h"
#include "tarsel/nlp/tnlp.h"

namespace tarsel {

/// A problem whose K equalities are made elastic by slacks p, q ≥ 0, appended to its variables:
///
///     minimise f(x) + ρ·Σ(pₖ + qₖ)   subject to   gₖ(x) − pₖ + qₖ = bₖ   and all else as it was.
///
/// The inner problem's scaling, linearity flags and iteration callback are not passed on.
class L1PenaltyWrapper final : public TNLP {
 public:
  /// The inner problem's part of the last solution reported to the wrapper.
  struct LastSolution {
    std::optional<SolverReturn> status;  ///< Absent before the first report.
    std::vector<double> x;
    std::vector<double> lambda;
    std::vector<double> z_l;
    std::vector<double> z_u;
    double slack_sum = base::kNaN;  ///< Σ(pₖ + qₖ).
    double max_multiplier = 0.0;    ///< The largest |λ| of a penalized row.
  };

  /// Null if the inner problem fails to give its sizes, bounds, starting point or g there.
  [[nodiscard]] static std::unique_ptr<L1PenaltyWrapper> create(std::shared_ptr<TNLP> inner,
                                                                double rho);

  [[nodiscard]] Index n_penalized() const { return static_cast<Index>(penalized_rows_.size()); }
  [[nodiscard]] double rho() const { return rho_; }
  void set_rho(double rho) { rho_ = rho; }
  /// When set, `finalize_solution` only records and tells the inner problem nothing.
  void set_suppress_inner_finalize(bool suppress) { suppress_inner_finalize_ = suppress; }
  [[nodiscard]] const LastSolution& last() const { return last_; }

  std::optional<NlpInfo> get_nlp_info() override;
  bool get_bounds_info(const BoundsBuffers& bounds) override;
  bool get_starting_point(const StartingPointBuffers& start) override;
  std::optional<double> eval_f(std::span<const double> x, bool new_x) override;
  bool eval_grad_f(std::span<const double> x, bool new_x, std::span<double> grad_f) override;
  bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) override;
  bool eval_jac_g(std::span<const double> x, bool new_x, const TripletRequest& request) override;
  bool eval_h(std::span<const double> x, bool new_x, double obj_factor,
              std::span<const double> lambda, bool new_lambda,
              const TripletRequest& request) override;
  void finalize_solution(const SolutionReport& solution) override;
  bool var_con_names(MetaData& var_names, MetaData& con_names) override;

 private:
  L1PenaltyWrapper(std::shared_ptr<TNLP> inner, NlpInfo inner_info,
                   std::vector<Index> penalized_rows, std::vector<double> slack_start, double rho);

  bool jacobian_structure(const StructureRequest& request);
  bool jacobian_values(std::span<const double> x, bool new_x, std::span<double> values);
  void report_to_inner(double fallback_objective);

  std::shared_ptr<TNLP> inner_;
  NlpInfo inner_info_;
  std::vector<Index> penalized_rows_;
  std::vector<double> slack_start_;  ///< p, then q.
  double rho_;
  bool suppress_inner_finalize_ = false;
  LastSolution last_;
};

}  // namespace tarsel
