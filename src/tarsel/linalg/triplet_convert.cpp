/*
 * Sorts the triplets of a symmetric matrix by position once and notes, for each compressed entry,
 * the triplet that sets it and any further ones that add to it. convert_values then replays those
 * notes without sorting, so values must come in the triplet order that init_structure saw.
 */
#include "tarsel/linalg/triplet_convert.h"

#include <algorithm>
#include <compare>
#include <numeric>
#include <tuple>

#include "base/check.h"

namespace tarsel {
namespace {

/// The 0-based place in the matrix that a triplet contributes to.
struct Contribution {
  Index row;
  Index col;
  Index triplet_pos;

  // The triplet position breaks ties, so duplicates keep their given order even though std::sort
  // is not stable.
  bool operator<(const Contribution& other) const {
    return std::tie(row, col, triplet_pos) < std::tie(other.row, other.col, other.triplet_pos);
  }
};

std::vector<Contribution> sorted_contributions(Index dim, std::span<const Index> irows,
                                               std::span<const Index> jcols, bool full) {
  std::vector<Contribution> contributions;
  contributions.reserve((full ? 2 : 1) * irows.size());
  for (Index k = 0; k < std::ssize(irows); ++k) {
    // Either triangle is accepted: (3,1) and (1,3) both become row 1, column 3. Checking the
    // smaller index from below and the larger from above therefore covers both.
    const auto [row, col] = std::minmax(irows[k], jcols[k]);
    base::check(1 <= row && col <= dim, "TripletConverter: index out of range");
    contributions.push_back({row - 1, col - 1, k});
    // A diagonal entry is its own mirror image; pushing it twice would double its value.
    if (full && row != col) contributions.push_back({col - 1, row - 1, k});
  }
  std::sort(contributions.begin(), contributions.end());
  return contributions;
}

}  // namespace

Index TripletConverter::init_structure(Index dim, std::span<const Index> irows,
                                       std::span<const Index> jcols) {
  base::check(irows.size() == jcols.size(), "TripletConverter: irows/jcols length mismatch");
  base::check(dim > 0 || (dim == 0 && irows.empty()), "assertion failed: dim > 0");
  const std::vector<Contribution> contributions = sorted_contributions(dim, irows, jcols, full_);

  *this = TripletConverter(offset_, full_);
  nnz_ = irows.size();
  row_ptr_.assign(static_cast<std::size_t>(dim) + 1, 0);
  const Contribution* previous = nullptr;
  for (const Contribution& entry : contributions) {
    if (previous != nullptr && previous->row == entry.row && previous->col == entry.col) {
      duplicates_.push_back({entry.triplet_pos, nnz_compressed() - 1});
    } else {
      col_idx_.push_back(entry.col + offset_);
      first_pos_.push_back(entry.triplet_pos);
      // Counts go one slot late so that the running sum yields row starts: with offset 1, rows of
      // 2 and 1 entries give {1, 2, 1}, then {1, 3, 4}.
      ++row_ptr_[entry.row + 1];
    }
    previous = &entry;
  }
  row_ptr_[0] = offset_;
  std::partial_sum(row_ptr_.begin(), row_ptr_.end(), row_ptr_.begin());
  return nnz_compressed();
}

void TripletConverter::convert_values(std::span<const double> triplet_values,
                                      std::span<double> out) const {
  base::check(triplet_values.size() >= nnz_ && out.size() >= first_pos_.size(),
              "TripletConverter: too few values");
  // This pass overwrites whatever `out` held, so it has to precede the additions.
  for (std::size_t p = 0; p < first_pos_.size(); ++p) out[p] = triplet_values[first_pos_[p]];
  for (const Duplicate& duplicate : duplicates_) {
    out[duplicate.compressed_pos] += triplet_values[duplicate.triplet_pos];
  }
}

}  // namespace tarsel
