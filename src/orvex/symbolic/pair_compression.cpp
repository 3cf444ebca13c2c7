/*
 * Groups matched variables into pairs, so that an ordering can run on a smaller graph and still
 * leave both members of a pair adjacent. ldlt_compress builds the partition from a matching,
 * split_strong_pairs may dissolve its pairs, compress_pattern derives the graph to order, and
 * expand_perm turns that order back into one of variables. The last two rely on the same vertex
 * numbering, so the partition must not change between them.
 */
#include "orvex/symbolic/pair_compression.h"

#include <algorithm>
#include <cmath>

namespace orvex {
namespace {

// With 2 pairs, vertices 0 and 1 are the pairs and vertex 3 is singles[1].
template <class Visitor>
void for_each_member(const PairCompression& compression, Index vertex, Visitor&& visit) {
  if (vertex < std::ssize(compression.pairs)) {
    visit(compression.pairs[vertex].first);
    visit(compression.pairs[vertex].second);
  } else {
    visit(compression.singles[vertex - compression.pairs.size()]);
  }
}

Index vertex_count(const PairCompression& compression) {
  return static_cast<Index>(compression.pairs.size() + compression.singles.size());
}

// Has to run after any change to the pairs or singles, or the map keeps the old numbers.
void number_vertices(PairCompression& compression) {
  compression.map.resize(compression.pairs.size() * 2 + compression.singles.size());
  for (Index vertex = 0; vertex < vertex_count(compression); ++vertex) {
    for_each_member(compression, vertex, [&](Index v) { compression.map[v] = vertex; });
  }
}

}  // namespace

PairCompression ldlt_compress(std::span<const Index> matching) {
  PairCompression compression;
  std::vector<bool> visited(matching.size());
  const auto claim = [&](Index v) {
    if (v == kNone || visited[v]) return false;
    visited[v] = true;
    return true;
  };
  for (Index start = 0; start < std::ssize(matching); ++start) {
    // The cycle 0 to 1 to 2 to 0 gives the pair (0, 1) and then reaches 2, whose match 0 is taken,
    // so 2 stays single. A variable matched to itself or to kNone becomes single in the same way.
    // The step runs only after matching[v] was claimed, so the outer lookup never uses kNone as an
    // index.
    for (Index v = start; claim(v); v = matching[matching[v]]) {
      if (!claim(matching[v])) {
        compression.singles.push_back(v);
        break;
      }
      compression.pairs.emplace_back(std::minmax(v, matching[v]));
    }
  }
  number_vertices(compression);
  return compression;
}

void split_strong_pairs(PairCompression& compression, const CscMatrix& matrix, double least) {
  const auto entry = [&](Index row, Index col) {
    const std::span<const Index> rows = matrix.pattern().column(col);
    // The binary search needs ascending rows within the column; an entry that is not stored counts
    // as 0.
    const auto found = std::lower_bound(rows.begin(), rows.end(), row);
    if (found == rows.end() || *found != row) return 0.0;
    return std::abs(matrix.values()[matrix.col_ptr()[col] + (found - rows.begin())]);
  };
  const auto strong = [&](const std::pair<Index, Index>& pair) {
    const auto [first, second] = pair;
    const double between = entry(second, first);
    // Dividing each diagonal entry by the one between avoids squaring the latter, which could
    // overflow or underflow. Diagonals 4 and 1 with 2 between them give 2 * 0.5 = 1, which passes
    // for least = 0.5. A zero between them makes the pair weak and guards the division.
    return between > 0.0 &&
           entry(first, first) / between * (entry(second, second) / between) >= least * least;
  };
  if (compression.pairs.empty() || !std::ranges::all_of(compression.pairs, strong)) return;
  for (const auto& [first, second] : compression.pairs) {
    compression.singles.push_back(first);
    compression.singles.push_back(second);
  }
  compression.pairs.clear();
  number_vertices(compression);
}

SymmetricPattern compress_pattern(const SymmetricPattern& pattern,
                                  const PairCompression& compression) {
  SymmetricPattern quotient{.n = vertex_count(compression)};
  quotient.col_ptr.reserve(quotient.n + 1);
  std::vector<Index>& rows = quotient.row_idx;
  rows.reserve(pattern.row_idx.size());
  std::vector<Index> seen_by(quotient.n, kNone);
  for (Index vertex = 0; vertex < quotient.n; ++vertex) {
    // Marking the vertex as seen by itself drops its diagonal and the edge inside a pair. The
    // marks need no reset, since each vertex stamps its own number.
    seen_by[vertex] = vertex;
    for_each_member(compression, vertex, [&](Index member) {
      for (const Index row : pattern.column(member)) {
        const Index neighbour = compression.map[row];
        if (std::exchange(seen_by[neighbour], vertex) != vertex) rows.push_back(neighbour);
      }
    });
    std::sort(rows.begin() + quotient.col_ptr.back(), rows.end());
    quotient.col_ptr.push_back(static_cast<Index>(rows.size()));
  }
  return quotient;
}

std::vector<Index> expand_perm(std::span<const Index> compressed_perm,
                               const PairCompression& compression) {
  std::vector<Index> perm;
  perm.reserve(compression.map.size());
  // With the pair (1, 3) and the singles 0 and 2, the compressed order 2, 0, 1 expands to 2, 1, 3,
  // 0.
  for (const Index vertex : compressed_perm) {
    for_each_member(compression, vertex, [&](Index v) { perm.push_back(v); });
  }
  return perm;
}

}  // namespace orvex
