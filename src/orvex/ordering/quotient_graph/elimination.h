#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "orvex/ordering/amd.h"
#include "orvex/ordering/quotient_graph/buckets.h"
#include "orvex/ordering/quotient_graph/factor_estimate.h"
#include "orvex/ordering/quotient_graph/postorder.h"
#include "orvex/ordering/quotient_graph/workspace.h"

namespace orvex::ordering {

/// A variable of the new element at the end of a step, as a selection rule sees it.
struct UpdatedVariable {
  Index vertex;
  Index size;
  Index outside_degree;  ///< A bound on its neighbours outside the new element.
  Index element_degree;  ///< The summed size of the new element's variables, its own included.
  Index remaining;       ///< The variables not yet eliminated.
  /// Twice the edges that are known to join its outside neighbours already.
  std::int64_t existing_fill;

  /// A bound on its neighbours in all.
  [[nodiscard]] Index degree() const {
    return std::min(outside_degree, remaining - element_degree) + element_degree - size;
  }
};

/// Symmetric elimination on a quotient graph with approximate degrees, element absorption, mass
/// elimination and supervariables. `Rule` decides which variable is eliminated next:
///
///     static constexpr bool kUsesFill;         // whether it reads `existing_fill`
///     std::size_t bucket_count();              // a variable starts in the bucket of its degree
///     Index bucket(const UpdatedVariable&);    // where it goes after an update
///     Index choose(const Buckets&, Index bucket, const QuotientWorkspace&);
template <class Rule>
class Elimination {
 public:
  Elimination(QuotientWorkspace& graph, bool aggressive, AmdStats& stats)
      : graph_(graph),
        vertices_(graph.vertices.data()),
        aggressive_(aggressive),
        stats_(stats),
        rule_(graph.n()),
        buckets_(graph, rule_.bucket_count()),
        members_(std::make_unique_for_overwrite<Member[]>(graph.n())),
        hash_table_(std::make_unique_for_overwrite<Index[]>(hash_table_size(graph.n()))),
        scanned_(std::make_unique<std::int64_t[]>(graph.n())),
        scan_budget_(graph.used) {
    for (Index v = 0; v < graph.n(); ++v) {
      if (vertices_[v].start == kNone) continue;
      buckets_.push(v, vertices_[v].degree);
      ++remaining_;
    }
  }

  void run() {
    FactorEstimate estimate;
    while (remaining_ > 0) {
      Element element = form_element(rule_.choose(buckets_, buckets_.lowest(), graph_));
      set_aside_costly_variables(element);
      measure_outside_parts(element);
      update_variables(element);
      merge_indistinguishable_variables();
      finish_element(element);
      estimate.add_front(element.pivots, element.degree + graph_.dense_count);
    }
    // An element whose last variables were set aside is absorbed by none, and is a root.
    for (const Index e : graph_.pivots) {
      if (vertices_[e].start >= 0) absorb(vertices_[e], kNone);
    }
    estimate.add_front(graph_.dense_count, 0);
    estimate.report(stats_);
    stats_.ndense = graph_.dense_count;
  }

 private:
  /// The element that the current step makes.
  struct Element {
    Index vertex;
    std::span<Index> variables;
    Index pivots;   ///< The variables eliminated in this step.
    Index degree;   ///< The summed size of `variables`.
    bool appended;  ///< Whether its list is the last in the workspace.
  };

  /// A variable of the new element that outlives the step.
  struct Member {
    Index vertex;
    std::uint32_t hash;
    Index next_in_chain;
    std::int64_t existing_fill;
  };

  static std::size_t hash_table_size(Index entries) {
    return std::bit_ceil(2 * static_cast<std::size_t>(entries));
  }

  static void absorb(QuotientVertex& vertex, Index absorber) {
    vertex.start = flip(absorber);
    vertex.mark = 0;
  }

  /// Invalidates every mark below `stamp_ + step`, and keeps room for n more values above.
  void advance_stamp(Index step) {
    stamp_ += step;
    if (stamp_ < std::numeric_limits<Index>::max() - graph_.n()) return;
    for (QuotientVertex& vertex : graph_.vertices) vertex.mark = std::min(vertex.mark, 1);
    stamp_ = kFirstStamp;
  }

  /// Unites the pivot's variables with those of its elements, which it absorbs.
  Element form_element(Index pivot_index) {
    QuotientVertex& pivot = vertices_[pivot_index];
    buckets_.remove(pivot);
    graph_.pivots.push_back(pivot_index);
    const Index pivots = pivot.size;
    remaining_ -= pivots;
    pivot.size = -pivots;

    // Without elements the union is a part of the pivot's own list, and overwrites it.
    const bool appended = pivot.elements > 0;
    if (appended && pivot.degree > graph_.capacity - graph_.used) {
      graph_.collect_garbage();
      ++stats_.ncmpa;
    }
    const std::span<Index> own = graph_.list(pivot);
    pivot.start = appended ? graph_.used : pivot.start;
    Index* const first = graph_.lists.get() + pivot.start;
    Index* last = first;
    Index degree = 0;
    const auto gather = [&](std::span<const Index> variables) {
      for (const Index v : variables) {
        QuotientVertex& variable = vertices_[v];
        if (variable.size <= 0) continue;
        degree += variable.size;
        variable.size = -variable.size;
        *last++ = v;
        buckets_.remove(variable);
      }
    };
    for (const Index e : own.first(pivot.elements)) {
      gather(graph_.list(vertices_[e]));
      absorb(vertices_[e], pivot_index);
    }
    gather(own.subspan(pivot.elements));
    pivot.elements = pivots + degree;
    return {pivot_index, {first, last}, pivots, degree, appended};
  }

  /// Sets aside, as if dense, each variable of the new element whose lists have been read more
  /// often than the matrix has entries. A row that meets many separate parts of the graph stays
  /// below the dense threshold, yet is rescanned in whole whenever one of those parts grows, which
  /// costs their count for each step; set aside, it is ordered last with the dense rows.
  void set_aside_costly_variables(Element& element) {
    Index* kept = element.variables.data();
    for (const Index v : element.variables) {
      QuotientVertex& variable = vertices_[v];
      scanned_[v] += variable.length;
      if (scanned_[v] <= scan_budget_ || !meets_many_elements(variable) ||
          variable.degree <= kFarDegree * element.degree) {
        *kept++ = v;
        continue;
      }
      const Index size = -variable.size;
      for (const Index e : graph_.list(variable).first(variable.elements)) {
        if (vertices_[e].mark != 0) vertices_[e].degree -= size;
      }
      variable.size = 0;
      variable.start = kNone;
      vertices_[element.vertex].elements -= size;
      element.degree -= size;
      remaining_ -= size;
      graph_.dense_count += size;
    }
    element.variables = {element.variables.data(), kept};
  }

  /// Whether the elements in a variable's list outnumber the square root of its length. A centre
  /// whose leaves are eliminated one by one meets few: each new element absorbs the last.
  static bool meets_many_elements(const QuotientVertex& variable) {
    return std::int64_t{variable.elements} * variable.elements > variable.length;
  }

  /// Leaves `stamp_` + |e \ element| in the mark of each element e that meets the new one.
  void measure_outside_parts(const Element& element) {
    const Index stamp = stamp_;
    for (const Index v : element.variables) {
      const QuotientVertex& variable = vertices_[v];
      const Index size = -variable.size;
      for (const Index e : graph_.list(variable).first(variable.elements)) {
        QuotientVertex& other = vertices_[e];
        if (other.mark == 0) continue;
        other.mark = (other.mark >= stamp ? other.mark : other.degree + stamp) - size;
      }
    }
  }

  void update_variables(Element& element) {
    member_count_ = 0;
    for (const Index v : element.variables) {
      if (update_variable(v, element.vertex)) continue;
      // Mass elimination: with no neighbour outside the element it goes along at no cost.
      const Index size = -std::exchange(vertices_[v].size, 0);
      absorb(vertices_[v], element.vertex);
      element.degree -= size;
      element.pivots += size;
      remaining_ -= size;
      ++stats_.mass_eliminations;
    }
    largest_element_ = std::max(largest_element_, element.degree);
    advance_stamp(largest_element_);
  }

  /// Prunes the variable's list, puts the new element at its front and bounds its degree outside
  /// that element. False if nothing lies outside.
  bool update_variable(Index v, Index element) {
    QuotientVertex& variable = vertices_[v];
    const std::span<Index> list = graph_.list(variable);
    const Index stamp = stamp_;
    Index* kept = list.data();
    std::uint32_t hash = 0;
    std::int64_t degree = 0;
    std::int64_t existing_fill = 0;
    for (const Index e : list.first(variable.elements)) {
      QuotientVertex& other = vertices_[e];
      if (other.mark == 0) continue;
      const std::int64_t outside = other.mark - stamp;
      if (outside <= 0 && aggressive_) {
        absorb(other, element);
        continue;
      }
      degree += outside;
      if constexpr (Rule::kUsesFill) {
        existing_fill += (2 * std::int64_t{other.degree} - outside - 1) * outside;
      }
      hash += e;
      *kept++ = e;
    }
    Index* const first_variable = kept;
    std::int64_t variable_degree = 0;
    for (const Index u : list.subspan(variable.elements)) {
      const Index size = vertices_[u].size;
      if (size <= 0) continue;
      variable_degree += size;
      hash += u;
      *kept++ = u;
    }
    if (kept == list.data()) return false;

    degree += variable_degree;
    existing_fill += 2 * std::int64_t{-variable.size} * variable_degree;
    if (degree <= variable.degree) {
      variable.degree = static_cast<Index>(degree);
    } else {
      existing_fill = 0;
    }
    // The pivot or one of its elements has left the list, so there is room for one entry.
    *kept = *first_variable;
    *first_variable = list.front();
    list.front() = element;
    variable.elements = static_cast<Index>(first_variable - list.data()) + 1;
    variable.length = static_cast<Index>(kept - list.data()) + 1;
    members_[member_count_++] = {v, hash, kNone, existing_fill};
    return true;
  }

  /// Merges each group of members with equal lists into the last of them.
  void merge_indistinguishable_variables() {
    if (member_count_ < 2) return;
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    const std::size_t slots = hash_table_size(member_count_);
    const int shift = std::countl_zero(std::uint64_t{slots}) + 1;
    std::fill_n(hash_table_.get(), slots, kNone);
    for (Index k = member_count_ - 1; k >= 0; --k) {
      Member& member = members_[k];
      Index& chain = hash_table_[member.hash * kGoldenRatio >> shift];
      const Index twin = find_twin(member, chain);
      if (twin == kNone) {
        member.next_in_chain = std::exchange(chain, k);
        continue;
      }
      vertices_[twin].size += std::exchange(vertices_[member.vertex].size, 0);
      absorb(vertices_[member.vertex], twin);
      ++stats_.supervariable_merges;
    }
  }

  /// The variable in a hash chain whose list holds the same entries as the member's, if any.
  Index find_twin(const Member& member, Index chain) {
    const QuotientVertex& variable = vertices_[member.vertex];
    bool marked = false;
    for (; chain != kNone; chain = members_[chain].next_in_chain) {
      if (members_[chain].hash != member.hash) continue;
      const QuotientVertex& other = vertices_[members_[chain].vertex];
      if (other.length != variable.length || other.elements != variable.elements) continue;
      if (!std::exchange(marked, true)) {
        for (const Index u : graph_.list(variable).subspan(1)) vertices_[u].mark = stamp_;
        ++stamp_;
      }
      const auto shared = [&](Index u) { return vertices_[u].mark == stamp_ - 1; };
      const std::span<const Index> entries = graph_.list(other).subspan(1);
      if (std::all_of(entries.begin(), entries.end(), shared)) return members_[chain].vertex;
    }
    return kNone;
  }

  /// Returns the surviving variables to the buckets and keeps them as the element's list.
  void finish_element(const Element& element) {
    Index length = 0;
    for (const Member& member : std::span(members_.get(), member_count_)) {
      QuotientVertex& variable = vertices_[member.vertex];
      const Index size = -variable.size;
      if (size == 0) continue;
      const UpdatedVariable updated{member.vertex,  size,       variable.degree,
                                    element.degree, remaining_, member.existing_fill};
      variable.size = size;
      variable.degree = updated.degree();
      buckets_.push(member.vertex, rule_.bucket(updated));
      element.variables[length++] = member.vertex;
    }
    QuotientVertex& pivot = vertices_[element.vertex];
    pivot.size = element.pivots;
    pivot.degree = element.degree;
    pivot.length = length;
    if (element.appended) graph_.used += length;
    if (length == 0) absorb(pivot, kNone);
    advance_stamp(0);
  }

  static constexpr Index kFirstStamp = 2;
  /// A variable is set aside only while its degree bound exceeds the new element's this many
  /// times: one that would be eliminated soon keeps its place in the order.
  static constexpr Index kFarDegree = 4;

  QuotientWorkspace& graph_;
  QuotientVertex* vertices_;
  bool aggressive_;
  AmdStats& stats_;
  Rule rule_;
  Buckets buckets_;
  std::unique_ptr<Member[]> members_;
  std::unique_ptr<Index[]> hash_table_;
  /// The list entries that each variable's updates have read so far.
  std::unique_ptr<std::int64_t[]> scanned_;
  std::int64_t scan_budget_;
  Index member_count_ = 0;
  Index remaining_ = 0;
  Index stamp_ = kFirstStamp;
  Index largest_element_ = 0;
};

/// The whole of a quotient-graph ordering under one selection rule.
template <class Rule>
OrError<OrderingResult<AmdStats>> order_by_elimination(const CscPatternView& pattern,
                                                       const AmdOptions& options) {
  return timed_ordering<AmdStats>([&](AmdStats& stats) -> OrError<Permutation> {
    auto graph = build_quotient_workspace(pattern, options.dense);
    if (!graph) return base::Unexpected{graph.error()};
    Elimination<Rule>(*graph, options.aggressive, stats).run();
    return postorder_permutation(std::move(*graph));
  });
}

}  // namespace orvex::ordering
