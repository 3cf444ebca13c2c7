#pragma once

#include <span>
#include <vector>

#include "tarsel/common/types.h"

namespace tarsel {

/// Turns a symmetric matrix given as 1-based triplets into compressed rows with increasing columns.
/// The structure is analysed once; each set of values is then converted in linear time.
class TripletConverter {
 public:
  /// `offset` (0 or 1) is the base of the indices produced. With `full` both triangles are
  /// produced, otherwise the upper one.
  TripletConverter(Index offset, bool full) : offset_(offset), full_(full) {}

  /// Replaces the structure and returns the number of compressed entries.
  Index init_structure(Index dim, std::span<const Index> irows, std::span<const Index> jcols);

  /// Writes the compressed values; triplets at one position are added in their given order.
  void convert_values(std::span<const double> triplet_values, std::span<double> out) const;

  [[nodiscard]] Index nnz_compressed() const { return static_cast<Index>(col_idx_.size()); }
  [[nodiscard]] std::span<const Index> row_ptr() const { return row_ptr_; }
  [[nodiscard]] std::span<const Index> col_idx() const { return col_idx_; }

 private:
  struct Duplicate {
    Index triplet_pos;
    Index compressed_pos;
  };

  Index offset_;
  bool full_;
  std::size_t nnz_ = 0;
  std::vector<Index> row_ptr_;
  std::vector<Index> col_idx_;
  std::vector<Index> first_pos_;  ///< The first triplet of each compressed entry.
  std::vector<Duplicate> duplicates_;
};

}  // namespace tarsel
