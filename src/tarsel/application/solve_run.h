#pragma once

#include <memory>
#include <utility>

#include "tarsel/algorithm/algorithm_builder.h"
#include "tarsel/common/timing_statistics.h"
#include "tarsel/nlp/orig_voziz_nlp.h"
#include "tarsel/state/calculated_quantities.h"

namespace tarsel {

/// The one owner of what an interior-point solve works on: the problem, the iterates, the
/// quantities derived from them and the KKT solvers with their last factor.
class SolveRun {
 public:
  /// `diagnostics` may be null. It and `timing` are kept because the solvers refer to them.
  SolveRun(std::unique_ptr<OrigVozizNlp> nlp, AlgorithmStrategies strategies,
           const VozizCalculatedQuantities::Settings& settings,
           std::shared_ptr<TimingStatistics> timing, std::shared_ptr<DumpContext> diagnostics)
      : timing_(std::move(timing)),
        diagnostics_(std::move(diagnostics)),
        nlp_(std::move(nlp)),
        cq_(data_, *nlp_, settings),
        strategies_(std::move(strategies)) {
    data_.timing = timing_.get();
    data_.curr = IteratesVector::without_values(*nlp_);
  }
  SolveRun(const SolveRun&) = delete;
  SolveRun& operator=(const SolveRun&) = delete;

  [[nodiscard]] OrigVozizNlp& nlp() { return *nlp_; }
  [[nodiscard]] VozizData& data() { return data_; }
  [[nodiscard]] const VozizCalculatedQuantities& cq() const { return cq_; }
  [[nodiscard]] AlgorithmStrategies& strategies() { return strategies_; }
  [[nodiscard]] PdFullSpaceSolver& pd_solver() { return *strategies_.pd_solver; }

  /// The user's free variables lead x; a reformulated problem has variables of its own after them.
  [[nodiscard]] Index n_user_x() const { return nlp_->n_x() - n_added_x_; }
  void set_n_added_x(Index count) { n_added_x_ = count; }

 private:
  std::shared_ptr<TimingStatistics> timing_;
  std::shared_ptr<DumpContext> diagnostics_;
  std::unique_ptr<OrigVozizNlp> nlp_;
  VozizData data_;
  VozizCalculatedQuantities cq_;
  AlgorithmStrategies strategies_;
  Index n_added_x_ = 0;
};

}  // namespace tarsel
