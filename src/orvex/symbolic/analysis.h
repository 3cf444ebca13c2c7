#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "orvex/scaling/mc64.h"
#include "orvex/sparse/csc_matrix.h"
#include "orvex/symbolic/front_structure.h"
#include "orvex/symbolic/ordering_method.h"
#include "orvex/symbolic/supernodes.h"
#include "orvex/symbolic/symbolic_params.h"

namespace orvex {

/// What every numeric factorization of one pattern shares.
struct SymbolicFactor {
  std::vector<Index> perm;  ///< The k-th column to be eliminated is input column `perm[k]`.
  std::vector<Supernode> supernodes;
  FrontStructure fronts;
  /// The matching of the analysed values, where the analysis tried compression.
  std::optional<Mc64Matching> mc64;
  std::size_t storage_budget = 0;  ///< 1.2 times the entries of L before amalgamation.
  /// The storage budget of the plain order, where the analysis knew it. It depends on the pattern
  /// alone.
  std::optional<std::size_t> plain_budget;
  bool relaxed = false;
  bool compressed = false;
  /// The analysis chose the plain order that its caller kept: it holds nothing else but `mc64` and
  /// `plain_budget`.
  bool kept_plain = false;
  OrderingMethod ordering_used = OrderingMethod::Amd;
};

/// What an earlier analysis of the same pattern found out about its plain order, the one without
/// pairs, which does not depend on the values.
struct PlainOrderKnown {
  std::size_t budget = 0;  ///< Its storage budget.
  bool kept = false;       ///< The caller has kept that analysis, which need not be made again.
};

/// Chooses the pivot order and lays out the fronts. Only compression looks at the values. Where
/// the plain order is `known`, it is not computed again to be weighed against the pairs.
[[nodiscard]] Result<SymbolicFactor> symbolic_factorize_with_method(
    const CscMatrix& matrix, const SymbolicParams& params, OrderingMethod method,
    std::optional<PlainOrderKnown> known = std::nullopt);

/// Whether the matrix is large enough, and has enough short columns, for compression to be tried.
[[nodiscard]] bool invites_compression(const CscPattern& lower);

}  // namespace orvex
