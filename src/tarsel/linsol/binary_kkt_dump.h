#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "tarsel/common/types.h"

namespace tarsel {

/// Writes one system per process to the file named by `TARSEL_DBG_KKT_DUMP`, after letting
/// `TARSEL_DBG_KKT_DUMP_SKIP` systems pass. Both variables are read on construction.
///
/// The file holds little-endian 64-bit words: the integers dim, nnz and nrhs, the 1-based rows and
/// columns, then the doubles of the matrix and of the right-hand sides.
class BinaryKktDump {
 public:
  BinaryKktDump();

  /// Counts a system and writes it if it is the chosen one. Failures to write are ignored.
  void offer(Index dim, std::span<const Index> airn, std::span<const Index> ajcn,
             std::span<const double> values, Index nrhs, std::span<const double> rhs) const;

 private:
  std::optional<std::string> path_;
  std::uint64_t skip_ = 0;
};

}  // namespace tarsel
