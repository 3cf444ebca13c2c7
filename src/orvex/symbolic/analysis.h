#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "orvex/scaling/mc64.h"
#include "orvex/sparse/csc_matrix.h"
#include "orvex/symbolic/front_structure.h"
#include "orvex/symbolic/order_pattern.h"
#include "orvex/symbolic/ordering_method.h"
#include "orvex/symbolic/supernodes.h"
#include "orvex/symbolic/symbolic_params.h"

namespace orvex {

/// The plain order of a pattern, the one without pairs, which does not depend on the values.
struct PlainOrder {
  Ordering ordering;       ///< As the ordering method left it.
  std::size_t budget = 0;  ///< Its storage budget.
};

/// The order of the pairs that an analysis found in the values that it was given, by one method,
/// where it weighed them against the plain order and chose that one: an analysis of the same values
/// that must pair their columns finds the same pairs and the same order, and need not look again.
struct PairedOrder {
  Ordering ordering;  ///< Of the columns, each pair adjacent, as the method left it.
  OrderingMethod method = OrderingMethod::Amd;
  /// The matching that paired them. The analysis leaves it in `SymbolicFactor::mc64`, which its
  /// caller may return here.
  std::optional<Mc64Matching> matching;
};

/// What every numeric factorization of one pattern shares.
struct SymbolicFactor {
  std::vector<Index> perm;  ///< The k-th column to be eliminated is input column `perm[k]`.
  std::vector<Supernode> supernodes;
  FrontStructure fronts;
  /// The matching of the analysed values, where the analysis tried compression.
  std::optional<Mc64Matching> mc64;
  std::size_t storage_budget = 0;   ///< 1.2 times the entries of L before amalgamation.
  std::optional<PlainOrder> plain;  ///< Where the analysis computed it or knew it.
  /// Where the analysis ordered pairs of these values and chose the plain order, or the one that
  /// its caller kept, instead.
  std::optional<PairedOrder> paired;
  bool relaxed = false;
  bool compressed = false;
  /// The analysis chose the plain order that its caller kept: it holds nothing else but `mc64` and
  /// `plain`.
  bool kept_plain = false;
  OrderingMethod ordering_used = OrderingMethod::Amd;
};

/// The plain order of the pattern as an earlier analysis found it.
struct PlainOrderKnown {
  PlainOrder order;
  bool kept = false;  ///< The caller has kept the analysis of that order: it is not made again.
};

/// Chooses the pivot order and lays out the fronts. Only compression looks at the values. Where
/// the plain order is `known`, it is not computed again to be weighed against the pairs. `paired`,
/// if given, is what an analysis of these very values with the same pivot tolerance found: their
/// pairs are not ordered again, nor matched again where it holds the matching.
[[nodiscard]] Result<SymbolicFactor> symbolic_factorize_with_method(
    const CscMatrix& matrix, const SymbolicParams& params, OrderingMethod method,
    std::optional<PlainOrderKnown> known = std::nullopt, const PairedOrder* paired = nullptr);

/// Whether the matrix is large enough, and has enough short columns, for compression to be tried.
[[nodiscard]] bool invites_compression(const CscPattern& lower);

}  // namespace orvex
