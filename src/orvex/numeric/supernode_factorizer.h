#pragma once

#include "orvex/numeric/assembly.h"
#include "orvex/numeric/ldlt_settings.h"
#include "orvex/numeric/workspace.h"

namespace orvex {

/// Does all the work of one supernode at a time, during one numeric factorization. Supernodes
/// neither of which descends from the other may be factored at the same time by different workers.
class SupernodeFactorizer {
 public:
  /// `pivoting` is the form of `settings.pivoting` that is fitted to this matrix.
  SupernodeFactorizer(const CscMatrix& matrix, const SymbolicFactor& symbolic,
                      const LdltSettings& settings, const PivotSettings& pivoting,
                      const UpdatePolicy& policy, FactorWorkspace& workspace,
                      NumericFactor& factor);

  /// Assembles and factors supernode s, whose children are done. It fails only for want of delay
  /// capacity. `ORVEX_TRACE_SUPERNODE` prints one line per call.
  [[nodiscard]] Result<void> factor_supernode(Index s, Worker& worker) const;

 private:
  [[nodiscard]] Index count_delayed_in(const Supernode& node) const;
  void list_candidates(const Supernode& node, Index* candidates) const;
  void release_children(const Supernode& node, Worker& worker) const;

  AssemblySources sources_;
  bool cascade_break_;
  PivotSettings pivoting_;
  PivotSettings cascade_break_pivoting_;
  UpdatePolicy policy_;
  FactorWorkspace& workspace_;
  NumericFactor& factor_;
  bool trace_;
};

}  // namespace orvex
