#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tarsel/qp/result.h"
#include "tarsel/sqp/nlp_view.h"
#include "tarsel/sqp/options.h"

namespace tarsel::sqp {

/// Decides which points along a step are progress.
class StepAcceptor {
 public:
  virtual ~StepAcceptor() = default;

  /// Begins a search from `current`, where f has this gradient, along the solution of a subproblem.
  virtual void start(const Point& current, std::span<const double> gradient,
                     const qp::ActiveSetQpResult& step) = 0;

  [[nodiscard]] virtual bool accepts(const Point& trial, double alpha) const = 0;

  /// Called when the search has found its point.
  virtual void finish() {}
};

/// A trial must improve, by a margin, on the violation θ or on the objective f of the current point
/// and of every earlier one.
class FilterAcceptor final : public StepAcceptor {
 public:
  void start(const Point& current, std::span<const double> gradient,
             const qp::ActiveSetQpResult& step) override;
  [[nodiscard]] bool accepts(const Point& trial, double alpha) const override;
  void finish() override;

 private:
  struct Entry {
    double theta = 0.0;
    double f = 0.0;

    [[nodiscard]] Entry with_margins() const;
    [[nodiscard]] bool admits(const Point& trial) const;
  };

  Entry current_;
  std::vector<Entry> filter_;
};

/// A trial must lower the merit f + ν·θ by a share of the predicted decrease. The weight ν rises
/// above the row multipliers, which makes the step a descent direction.
class L1MeritAcceptor final : public StepAcceptor {
 public:
  explicit L1MeritAcceptor(const SqpOptions& options)
      : safety_(options.l1_penalty_safety),
        largest_weight_(options.l1_penalty_max),
        weight_(options.l1_penalty) {}

  void start(const Point& current, std::span<const double> gradient,
             const qp::ActiveSetQpResult& step) override;
  [[nodiscard]] bool accepts(const Point& trial, double alpha) const override;

 private:
  double safety_;
  double largest_weight_;
  double weight_;
  double merit_ = 0.0;  ///< At the current point.
  double slope_ = 0.0;  ///< Of the merit along the step.
};

struct AcceptedStep {
  double alpha;
  Point point;
};

/// Backtracks along the solutions of the subproblems of one run.
class LineSearch {
 public:
  explicit LineSearch(const SqpOptions& options);

  /// Nothing if every step length above `bt_min_alpha` is rejected.
  [[nodiscard]] std::optional<AcceptedStep> search(SqpNlpView& nlp, const Point& current,
                                                   std::span<const double> gradient,
                                                   const qp::ActiveSetQpResult& step);

 private:
  const SqpOptions& options_;
  std::unique_ptr<StepAcceptor> acceptor_;
};

}  // namespace tarsel::sqp
