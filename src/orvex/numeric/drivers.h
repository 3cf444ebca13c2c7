#pragma once

#include <cstddef>
#include <optional>

#include "base/thread_pool.h"
#include "orvex/numeric/gathering_turns.h"
#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/supernode_factorizer.h"
#include "orvex/numeric/task_tree.h"
#include "orvex/numeric/workspace.h"
#include "orvex/scaling/scaling.h"
#include "orvex/symbolic/analysis.h"

namespace orvex {

/// An analysis with what the drivers derive from it once.
struct FactorPlan {
  FactorPlan(SymbolicFactor analysis, const LdltSettings& settings);

  SymbolicFactor symbolic;
  GatheringPlan gathering;
  std::size_t factor_bytes = 0;  ///< If no column is delayed.
  std::size_t factor_nnz = 0;    ///< The entries of L, its diagonal included, if none is delayed.
  Index largest_front = 0;
  std::optional<TaskTree> tasks;  ///< Present if the factorization is to run in parallel.
  /// Per supernode, the delayed columns that it received in the latest factorization: the room
  /// that a front which opens before its children are done is given at first.
  std::vector<Index> delay_room;
  /// Whether a front over its capacity stops the factorization, so that the analysis can pair
  /// columns first.
  bool stops_over_capacity = false;

  /// Keeps the delayed columns that each supernode of the factor received as its room.
  void remember_delays(const NumericFactor& factor);
};

/// Whether the matrix is so small or so full that it is factored as one front, without analysis.
[[nodiscard]] bool takes_dense_path(const CscMatrix& matrix);

/// The three ways to compute a numeric factor, with the storage and threads that they reuse. After
/// a failure the factor is unusable.
class Drivers {
 public:
  explicit Drivers(const LdltSettings& settings) : settings_(settings) {}

  /// One front in the input order, with no delays. `Auto` scaling equilibrates.
  [[nodiscard]] Result<void> dense_fast_factor(const CscMatrix& matrix, ScalingRequest scaling,
                                               NumericFactor& factor);

  /// The supernodes of the plan in postorder, or in parallel with the same result.
  [[nodiscard]] Result<void> multifrontal(const CscMatrix& matrix, const FactorPlan& plan,
                                          const ScalingRequest& scaling, NumericFactor& factor);

  /// As `multifrontal`, for the counts alone: the factor keeps its statistics but not its columns,
  /// so it cannot be solved with, and the most memory that it takes is that of its blocks and
  /// fronts. It runs on the calling thread. The pivots in doubt, as
  /// `NumericFactor::pivots_within_rounding` counts them.
  [[nodiscard]] Result<PivotDoubt> count_pivots(const CscMatrix& matrix, const FactorPlan& plan,
                                                const ScalingRequest& scaling,
                                                NumericFactor& factor);

 private:
  [[nodiscard]] Result<void> run_multifrontal(const CscMatrix& matrix, const FactorPlan& plan,
                                              const ScalingRequest& scaling, NumericFactor& factor,
                                              bool counts_only);
  [[nodiscard]] Result<PivotSettings> scale(const CscMatrix& matrix, const ScalingRequest& scaling,
                                            NumericFactor& factor);

  const LdltSettings& settings_;
  FactorWorkspace workspace_;
  GatheringTurns turns_;
  std::optional<base::ThreadPool> pool_;
};

}  // namespace orvex
