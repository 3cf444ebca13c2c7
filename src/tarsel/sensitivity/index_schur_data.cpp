/*
 * Builds the sparse rows of B from KKT row numbers and signs, with the checks in from_parts, and
 * hands them out by pin number.
 */
#include "tarsel/sensitivity/index_schur_data.h"

namespace tarsel {

base::Expected<IndexSchurData, SchurDataError> IndexSchurData::from_parts(
    const std::vector<std::size_t>& rows, const std::vector<int>& signs) {
  if (rows.size() != signs.size()) return base::Unexpected{SchurDataError::DimensionMismatch};
  std::vector<Entry> entries;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (signs[k] != 1 && signs[k] != -1) return base::Unexpected{SchurDataError::ZeroSign};
    // Rows {7, 3} with signs {1, −1} give 1 in column 7, then −1 in column 3. Order and duplicates
    // are kept.
    entries.push_back({.column = rows[k], .value = static_cast<double>(signs[k])});
  }
  return IndexSchurData(std::move(entries));
}

IndexSchurData IndexSchurData::from_rows(const std::vector<std::size_t>& rows) {
  // The lengths agree and no sign is refused, so value() finds a result.
  return from_parts(rows, std::vector<int>(rows.size(), 1)).value();
}

base::Expected<IndexSchurData::Entry, SchurDataError> IndexSchurData::get_row(std::size_t i) const {
  if (i >= entries_.size()) return base::Unexpected{SchurDataError::RowOutOfRange};
  return entries_[i];
}

}  // namespace tarsel
