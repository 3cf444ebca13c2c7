#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "base/expected.h"

namespace tarsel {

enum class SchurDataError { RowOutOfRange, DimensionMismatch, ZeroSign };

/// The matrix B that picks the pinned rows out of a flat primal-dual vector. Each pin gives it one
/// row, which is a unit vector or its negative.
class IndexSchurData {
 public:
  /// The only entry of a row.
  struct Entry {
    std::size_t column;
    double value;
  };

  /// There must be one sign, +1 or −1, for each of the KKT rows.
  [[nodiscard]] static base::Expected<IndexSchurData, SchurDataError> from_parts(
      const std::vector<std::size_t>& rows, const std::vector<int>& signs);

  /// With +1 for every sign.
  [[nodiscard]] static IndexSchurData from_rows(const std::vector<std::size_t>& rows);

  [[nodiscard]] std::size_t n_pins() const { return entries_.size(); }
  [[nodiscard]] base::Expected<Entry, SchurDataError> get_row(std::size_t i) const;

 private:
  explicit IndexSchurData(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  std::vector<Entry> entries_;
};

}  // namespace tarsel
