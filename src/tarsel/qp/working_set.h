#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tarsel/common/types.h"
#include "tarsel/qp/error.h"
#include "tarsel/qp/range.h"

namespace tarsel::qp {

/// The variables or the rows of a problem at a primal-dual point. The lists are equally long, and
/// a positive multiplier belongs to a lower bound.
struct BoundedValues {
  std::span<const double> values;
  std::span<const double> lower;
  std::span<const double> upper;
  std::span<const double> multipliers;
};

/// Which bounds of the variables and of the rows are held.
///
/// Where both kinds are treated alike, they are numbered together as *constraints*: the m rows
/// first, then variable j as m + j.
struct WorkingSet {
  std::vector<ActiveStatus> bounds;
  std::vector<ActiveStatus> constraints;

  [[nodiscard]] static WorkingSet all_inactive(Index n, Index m);

  /// An entry is active if it lies within `primal_tol` of a bound that its multiplier does not
  /// contradict. The first `m_eq` rows are equalities whatever their data.
  [[nodiscard]] static WorkingSet classify(const BoundedValues& variables,
                                           const BoundedValues& rows, std::size_t m_eq,
                                           double mult_tol, double primal_tol);

  [[nodiscard]] OrQpError<void> check_dims(Index n, Index m) const;

  [[nodiscard]] ActiveStatus& operator[](Index k) {
    return k < m() ? constraints[k] : bounds[k - m()];
  }
  [[nodiscard]] ActiveStatus operator[](Index k) const {
    return k < m() ? constraints[k] : bounds[k - m()];
  }

  /// The active constraints in increasing order.
  [[nodiscard]] std::vector<Index> members() const;

  bool operator==(const WorkingSet&) const = default;

 private:
  [[nodiscard]] Index m() const { return static_cast<Index>(constraints.size()); }
};

}  // namespace tarsel::qp
