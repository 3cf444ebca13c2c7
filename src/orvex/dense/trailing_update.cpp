/*
 * Applies the leading steps of a packed panel to the columns of a front from a given one on, block
 * by block, and reads from the environment how this is to be done. One decision on the size of the
 * update picks between a plain loop over blocks of rows and a parallel loop over blocks of rows
 * and columns. Both hand their blocks to the same lambda, which cuts them to the front and to the
 * lower triangle.
 */
#include "orvex/dense/trailing_update.h"

#include <algorithm>
#include <limits>

#include "base/environment.h"
#include "base/number_text.h"
#include "base/thread_pool.h"
#include "orvex/sparse/diagnostics.h"

namespace orvex {
namespace {

/// The packed rows of a block stay in the second-level cache while the columns pass by.
constexpr Index kBlockRows = 512;
constexpr Index kBlockColumns = 32;

/// So many columns are worth sharing out even if the steps are few.
constexpr Index kManyColumns = 512;
constexpr Index kFewSteps = 8;

// Rounds up, so 65 columns in blocks of 32 make 3 blocks, and a length of 0 makes none.
Index blocks_in(Index length, Index block) { return (length + block - 1) / block; }

bool is_shared_out(const UpdatePolicy& policy, Index columns, Index steps) {
  return policy.parallel && (std::int64_t{columns} * steps >= policy.min_area ||
                             (steps >= kFewSteps && columns >= kManyColumns));
}

}  // namespace

UpdatePolicy UpdatePolicy::from_environment(bool in_thread_pool) {
  UpdatePolicy policy{.tiled = !switched_off("ORVEX_PACKED_SCHUR"),
                      .parallel = in_thread_pool && !switched_off("ORVEX_INTRAFRONT"),
                      .joins_delays = !switched_off("ORVEX_JOIN_DELAYED")};
  const auto text = base::environment("ORVEX_INTRAFRONT_MIN_AREA");
  if (const auto area = text ? base::parse_integer<std::uint64_t>(*text) : std::nullopt) {
    // An unset or unreadable value keeps the default. A huge one is capped first, since the cast
    // would turn it negative and every update would then count as large.
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    policy.min_area = static_cast<std::int64_t>(std::min(*area, kLargest));
  }
  return policy;
}

void update_trailing_columns(DenseFront front, const PackedPanel& panel, Index first_column,
                             Index steps, const Kernels::Updates& update,
                             const UpdatePolicy& policy) {
  const auto update_block = [&](Range columns, Index top) {
    const Range rows{top, std::min(top + kBlockRows, padded(front.n))};
    // A column right of the block's last row has no entry on or below the diagonal there. With
    // rows 0 to 512 of a front of order 2000, the columns stop at 512.
    columns.end = std::min({columns.end, rows.end, front.n});
    if (policy.tiled) return update.block(front, panel, columns, rows, {0, steps});
    for (Index j = columns.begin; j < columns.end; ++j) {
      update.block(front, panel, {j, j + 1}, rows, {0, steps});
    }
  };
  const Index first_row = strip_start(first_column);
  const Index order = front.n - first_column;
  if (!is_shared_out(policy, order, steps)) {
    for (Index top = first_row; top < front.n; top += kBlockRows) {
      update_block({first_column, front.n}, top);
    }
    return;
  }
  // The blocks above the diagonal come out empty.
  const std::size_t across = blocks_in(order, kBlockColumns);
  // Blocks are numbered along the columns first: with 3 across, block 7 is column block 1 of row
  // block 2. No two blocks share both a row and a column.
  base::parallel_for(across * blocks_in(front.n - first_row, kBlockRows), [&](std::size_t block) {
    const Index left = first_column + static_cast<Index>(block % across) * kBlockColumns;
    const Index top = first_row + static_cast<Index>(block / across) * kBlockRows;
    update_block({left, left + kBlockColumns}, top);
  });
}

}  // namespace orvex
