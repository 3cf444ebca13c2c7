#pragma once

#include <cstdint>

#include "orvex/dense/kernels.h"

namespace orvex {

/// How the updates of a front are carried out. None of this changes a result.
struct UpdatePolicy {
  const Kernels* kernels = supported_kernels().front();
  bool tiled = true;  ///< Otherwise a panel is applied one column at a time.
  /// Otherwise, after delays too, every line that a test reads is brought up to date by itself.
  bool blocked_lines = true;
  bool parallel = false;  ///< Large updates are shared out in the caller's thread pool.
  /// A parent whose other children delay columns takes them into the front of its last child,
  /// rather than gather a front anew.
  bool joins_delays = true;
  std::int64_t min_area = 32768;  ///< Columns × steps from which an update is large.

  /// Follows `ORVEX_PACKED_SCHUR`, `ORVEX_INTRAFRONT`, `ORVEX_INTRAFRONT_MIN_AREA` and
  /// `ORVEX_JOIN_DELAYED`.
  [[nodiscard]] static UpdatePolicy from_environment(bool in_thread_pool);
};

/// Applies the first `steps` steps of the panel to all columns from `first_column` on.
void update_trailing_columns(DenseFront front, const PackedPanel& panel, Index first_column,
                             Index steps, const Kernels::Updates& update,
                             const UpdatePolicy& policy);

}  // namespace orvex
