#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/expected.h"
#include "tarsel/linalg/triplet.h"
#include "tarsel/nlp/tnlp_adapter.h"

namespace tarsel {

/// The structure of a reduced matrix, and where its entries lie in the user's list of values.
template <class Space>
struct MappedStructure {
  std::shared_ptr<const Space> space;
  std::vector<Index> map;
};

/// The user's Jacobian and Hessian triplets, without those of fixed variables and with the
/// Jacobian split between c and d. Entries keep the user's order, repeats included.
struct DerivativeStructure {
  MappedStructure<GenTMatrixSpace> jac_c;
  MappedStructure<GenTMatrixSpace> jac_d;
  MappedStructure<SymTMatrixSpace> hessian;  ///< No space if the problem refused to give one.
  std::vector<Index> full_jacobian_rows;     ///< The 0-based row of each of the user's triplets.
};

/// Asks the problem for its structures; fails on a count or an index that is out of range.
[[nodiscard]] base::Expected<DerivativeStructure, std::string> query_derivative_structure(
    const TNLPAdapter& adapter);

}  // namespace tarsel
