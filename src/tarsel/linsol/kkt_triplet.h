#pragma once

#include <vector>

#include "tarsel/common/types.h"

namespace tarsel {

/// One triangle of a symmetric KKT matrix as 1-based triplets. Entries at one position add up.
struct KktTriplet {
  std::vector<Index> irn;
  std::vector<Index> jcn;
  std::vector<double> vals;
  Index dim = 0;
};

}  // namespace tarsel
