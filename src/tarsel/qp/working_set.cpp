/*
 * Builds and checks working sets, in which each constraint has a code for the bound it is held at.
 * Codes can start out inactive or be derived from a point and its multipliers, and `members`
 * flattens them into the numbering that puts rows before variables.
 */
#include "tarsel/qp/working_set.h"

#include <cmath>

namespace tarsel::qp {
namespace {

ActiveStatus classify_entry(Range range, double value, double multiplier, double mult_tol,
                            double primal_tol) {
  const auto coincide = [primal_tol](double a, double b) { return std::abs(a - b) < primal_tol; };
  // Coinciding bounds settle the code whatever the value and the multiplier are.
  if (range.has_lower() && range.has_upper() && coincide(range.upper, range.lower)) {
    return ActiveStatus::Fixed;
  }
  const bool at_lower = range.has_lower() && coincide(value, range.lower);
  const bool at_upper = range.has_upper() && coincide(value, range.upper);
  // A value can be near both bounds, so clear multipliers decide first. With bounds 0 and 1.5,
  // value 0.75 and primal_tol 1, a multiplier of zero gives `AtLower` and a clearly negative one
  // `AtUpper`. Positive means lower for rows as well, unlike y in `ActiveSetQpResult`.
  if (at_lower && multiplier > mult_tol) return ActiveStatus::AtLower;
  if (at_upper && multiplier < -mult_tol) return ActiveStatus::AtUpper;
  if (at_lower && multiplier >= 0.0) return ActiveStatus::AtLower;
  if (at_upper && multiplier <= 0.0) return ActiveStatus::AtUpper;
  return ActiveStatus::Inactive;
}

}  // namespace

WorkingSet WorkingSet::all_inactive(Index n, Index m) {
  return {std::vector(n, ActiveStatus::Inactive), std::vector(m, ActiveStatus::Inactive)};
}

WorkingSet WorkingSet::classify(const BoundedValues& variables, const BoundedValues& rows,
                                std::size_t m_eq, double mult_tol, double primal_tol) {
  const auto classify_from = [&](std::size_t first, const BoundedValues& entries) {
    // Entries before `first` keep this code unexamined, so the equality rows must be the leading
    // m_eq rows.
    std::vector codes(entries.values.size(), ActiveStatus::Equality);
    for (std::size_t i = first; i < codes.size(); ++i) {
      codes[i] = classify_entry({entries.lower[i], entries.upper[i]}, entries.values[i],
                                entries.multipliers[i], mult_tol, primal_tol);
    }
    return codes;
  };
  return {classify_from(0, variables), classify_from(m_eq, rows)};
}

OrQpError<void> WorkingSet::check_dims(Index n, Index m) const {
  constexpr auto kKind = QpError::Kind::WarmStartDimensionMismatch;
  if (std::ssize(bounds) != n) {
    return failure(kKind, "bounds.len() = {} but problem n = {}", bounds.size(), n);
  }
  if (std::ssize(constraints) != m) {
    return failure(kKind, "constraints.len() = {} but problem m = {}", constraints.size(), m);
  }
  return {};
}

std::vector<Index> WorkingSet::members() const {
  std::vector<Index> active;
  // The list ascends, with variable j at m + j: for m = 3, variable 1 appears as 4.
  for (Index k = 0; k < m() + std::ssize(bounds); ++k) {
    if ((*this)[k] != ActiveStatus::Inactive) active.push_back(k);
  }
  return active;
}

}  // namespace tarsel::qp
