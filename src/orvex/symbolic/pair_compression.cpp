#include "orvex/symbolic/pair_compression.h"

#include <algorithm>

namespace orvex {
namespace {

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
    for (Index v = start; claim(v); v = matching[matching[v]]) {
      if (!claim(matching[v])) {
        compression.singles.push_back(v);
        break;
      }
      compression.pairs.emplace_back(std::minmax(v, matching[v]));
    }
  }
  compression.map.resize(matching.size());
  for (Index vertex = 0; vertex < vertex_count(compression); ++vertex) {
    for_each_member(compression, vertex, [&](Index v) { compression.map[v] = vertex; });
  }
  return compression;
}

SymmetricPattern compress_pattern(const SymmetricPattern& pattern,
                                  const PairCompression& compression) {
  SymmetricPattern quotient{.n = vertex_count(compression)};
  quotient.col_ptr.reserve(quotient.n + 1);
  std::vector<Index>& rows = quotient.row_idx;
  rows.reserve(pattern.row_idx.size());
  std::vector<Index> seen_by(quotient.n, kNone);
  for (Index vertex = 0; vertex < quotient.n; ++vertex) {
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
  for (const Index vertex : compressed_perm) {
    for_each_member(compression, vertex, [&](Index v) { perm.push_back(v); });
  }
  return perm;
}

}  // namespace orvex
