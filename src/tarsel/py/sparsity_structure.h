#pragma once

#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// The zero-based positions of a sparse matrix's entries.
struct SparsityStructure {
  std::vector<Index> rows;
  std::vector<Index> cols;
};

/// Reads the (rows, cols) that a structure callback returned for a matrix of the given shape. A
/// malformed pair or an index outside the matrix raises ValueError.
SparsityStructure parse_structure(const Object& result, Index row_count, Index col_count);

}  // namespace tarsel::py
