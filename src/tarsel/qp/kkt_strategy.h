#pragma once

#include <span>

#include "tarsel/qp/equality_qp.h"
#include "tarsel/qp/result.h"
#include "tarsel/qp/schur_kkt.h"

namespace tarsel::qp {

/// How the active-set loop gets its steps. Each operation finds the working set in the loop's
/// `state`, and counts its work there.
class KktStrategy {
 public:
  virtual ~KktStrategy() = default;

  /// Called once, before the first step.
  virtual OrQpError<void> start(ActiveSetQpResult& /*state*/) { return {}; }

  /// The step to the minimiser on the working set from a point with this gradient.
  virtual OrQpError<KktSolution> step(std::span<const double> gradient,
                                      ActiveSetQpResult& state) = 0;

  /// Called after constraint k has entered or left.
  virtual OrQpError<void> follow_change(Index /*k*/, ActiveSetQpResult& /*state*/) { return {}; }
};

/// Factors the matrix of each working set.
class RefactoringStrategy final : public KktStrategy {
 public:
  RefactoringStrategy(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                      const ActiveSetQpOptions& options)
      : solver_(solver), problem_(problem), options_(options) {}

  OrQpError<KktSolution> step(std::span<const double> gradient, ActiveSetQpResult& state) override;

 private:
  QpKktSolver& solver_;
  const ActiveSetQpProblem& problem_;
  const ActiveSetQpOptions& options_;
};

/// Updates one factor, and makes a new one whenever the border is full.
class SchurStrategy final : public KktStrategy {
 public:
  SchurStrategy(QpKktSolver& solver, const ActiveSetQpProblem& problem,
                const ActiveSetQpOptions& options)
      : kkt_(solver, problem), options_(options) {}

  OrQpError<void> start(ActiveSetQpResult& state) override;
  OrQpError<KktSolution> step(std::span<const double> gradient, ActiveSetQpResult& state) override;
  OrQpError<void> follow_change(Index k, ActiveSetQpResult& state) override;

 private:
  SchurKkt kkt_;
  const ActiveSetQpOptions& options_;
};

}  // namespace tarsel::qp
