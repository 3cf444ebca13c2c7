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
  std::optional<Mc64Matching> mc64;  ///< The matching of the analysed values, if `compressed`.
  std::size_t storage_budget = 0;    ///< 1.2 times the entries of L before amalgamation.
  bool relaxed = false;
  bool compressed = false;
  OrderingMethod ordering_used = OrderingMethod::Amd;
};

/// Chooses the pivot order and lays out the fronts. Only compression looks at the values.
[[nodiscard]] Result<SymbolicFactor> symbolic_factorize_with_method(const CscMatrix& matrix,
                                                                    const SymbolicParams& params,
                                                                    OrderingMethod method);

/// Whether the matrix is large enough, and has enough short columns, for compression to be tried.
[[nodiscard]] bool invites_compression(const CscPattern& lower);

}  // namespace orvex
