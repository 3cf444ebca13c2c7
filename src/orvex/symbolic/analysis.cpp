#include "orvex/symbolic/analysis.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "orvex/symbolic/column_counts.h"
#include "orvex/symbolic/order_pattern.h"
#include "orvex/symbolic/pair_compression.h"

namespace orvex {
namespace {

constexpr Index kLargeOrder = 100'000;
constexpr double kSparseColumnLength = 5.0;

constexpr Index kSmallestCompressedOrder = 128;
constexpr Index kShortColumnLength = 3;
constexpr double kShortColumnShare = 0.3;
/// The pivot tolerance of common threshold pivoting, whose multipliers stay within 100. Two columns
/// whose diagonals would pass it as pivots of their own are not paired.
constexpr double kLonePivot = 1e-2;
/// Compression is kept unless it multiplies the size of the factor by more than this.
constexpr std::size_t kAffordableGrowth = 2;

constexpr double kStorageSlack = 1.2;

/// The dissection that the compressed analysis compares with the automatic method.
constexpr OrderingMethod kPairedDissection = OrderingMethod::ScotchND;

std::size_t storage_budget(std::size_t factor_entries) {
  return static_cast<std::size_t>(kStorageSlack * static_cast<double>(factor_entries));
}

/// A pivot order in postorder, analysed just far enough to be compared with others.
struct Candidate {
  Ordering ordering;
  EliminationTree tree;
  std::vector<Index> counts;
  std::size_t budget = 0;
  bool compressed = false;

  /// Moves column v to `position[v]`, which must be another postorder of the tree.
  void renumber(std::span<const Index> position) {
    ordering.perm = moved_to(ordering.perm, position);
    tree = relabelled(tree, position);
    if (!counts.empty()) counts = moved_to(counts, position);
  }
};

/// Produces and compares the candidate orders of one matrix.
class OrderSearch {
 public:
  OrderSearch(const CscMatrix& matrix, SymmetricPattern full, const SymbolicParams& params,
              std::optional<PlainOrderKnown> known, const PairedOrder* paired)
      : matrix_(matrix),
        full_(std::move(full)),
        compress_(params.compress),
        pivtol_(params.pivtol),
        known_plain_(known),
        known_paired_(paired) {
    if (known) plain_ = known->order;
  }

  Result<Candidate> best(OrderingMethod method) {
    if (method == OrderingMethod::AutoRace) {
      // A plain order belongs to one method.
      known_plain_.reset();
      plain_.reset();
      known_paired_ = nullptr;
      racing_ = true;
      return race();
    }
    const bool automatic = method == OrderingMethod::Auto;
    if (automatic) method = automatic_method();
    if (compress_ == true) return compressed(method, automatic && method == OrderingMethod::Amf);
    if (compress_ == false) return plain(method);
    return invites_compression(matrix_.pattern()) ? compressed_if_affordable(method)
                                                  : plain(method);
  }

  std::optional<Mc64Matching> take_matching() { return std::move(matching_); }

  std::optional<PlainOrder> take_plain() { return std::move(plain_); }

  /// The order of the pairs, where they were ordered by one method alone.
  std::optional<PairedOrder> take_paired() {
    if (!paired_) return std::nullopt;
    return PairedOrder{.ordering = *std::move(paired_), .method = paired_method_};
  }

  /// Whether the plain order that the caller kept was chosen, and not computed again.
  [[nodiscard]] bool chose_kept_plain() const { return chose_kept_plain_; }

 private:
  [[nodiscard]] OrderingMethod automatic_method() const {
    const Index n = full_.n;
    const bool large_and_sparse =
        n > kLargeOrder && static_cast<double>(full_.nnz()) / n < kSparseColumnLength;
    return n == 0 || large_and_sparse ? OrderingMethod::Amd : OrderingMethod::Amf;
  }

  Result<Candidate> race() {
    Result<Candidate> winner = best(OrderingMethod::Amd);
    for (const auto method :
         {OrderingMethod::MetisND, OrderingMethod::ScotchND, OrderingMethod::KahipND}) {
      Result<Candidate> rival = best(method);
      if (!winner || (rival && rival->budget < winner->budget)) winner = std::move(rival);
    }
    return winner;
  }

  Result<Candidate> compressed_if_affordable(OrderingMethod method) {
    Result<Candidate> paired = compressed(method);
    const auto affordable = [&](std::size_t plain_budget) {
      return paired && paired->budget <= kAffordableGrowth * plain_budget;
    };
    // The plain order need not be computed if it is the same one, or if even without any fill it
    // could not win. It holds at least the entries of the matrix, so where its size is known that
    // decides alone, as it would once computed.
    if (pairing_.pairs.empty()) return paired;
    if (known_plain_) {
      if (affordable(known_plain_->order.budget)) return paired;
      if (known_plain_->kept) {
        chose_kept_plain_ = true;
        return Candidate{};
      }
    } else if (affordable(storage_budget(entries_without_fill()))) {
      return paired;
    }
    Result<Candidate> unpaired = plain(method);
    return std::move(unpaired && affordable(unpaired->budget) ? paired : unpaired);
  }

  [[nodiscard]] std::size_t entries_without_fill() const {
    return static_cast<std::size_t>(full_.n) + (full_.nnz() - matrix_.nnz());
  }

  Result<Candidate> plain(OrderingMethod method) {
    if (racing_) return evaluate(order_pattern(method, full_), false);
    Result<Ordering> ordering = plain_ ? plain_->ordering : order_pattern(method, full_);
    if (ordering && !plain_) plain_ = PlainOrder{.ordering = *ordering};
    Result<Candidate> candidate = evaluate(std::move(ordering), false);
    if (candidate) plain_->budget = candidate->budget;
    return candidate;
  }

  /// Pairs the columns by the matching and orders the pairs by `method`, or where `may_dissect`
  /// also by a dissection, whichever fills less.
  Result<Candidate> compressed(OrderingMethod method, bool may_dissect = false) {
    if (!matching_) {
      const bool known = known_paired_ && known_paired_->matching;
      matching_ = known ? *known_paired_->matching : mc64_matching(matrix_);
      pairing_ = ldlt_compress(matching_->matching);
      // A matching pairs two columns wherever the entry between them outweighs their diagonals,
      // as a change of units can make any number of them do; where no diagonal is weak, as in the
      // first matrix of an interior point in balanced units, the pairs fill for nothing.
      split_strong_pairs(pairing_, matrix_, std::max(kLonePivot, pivtol_));
    }
    if (pairing_.pairs.empty()) return evaluate(order_pattern(method, full_), true);
    std::optional<SymmetricPattern> quotient;
    Result<Candidate> paired = failure(NoFactor{});
    if (known_paired_ && known_paired_->method == method) {
      paired = evaluate(known_paired_->ordering, true);
    } else {
      quotient = compress_pattern(full_, pairing_);
      Result<Ordering> ordering = paired_ordering(method, *quotient);
      if (ordering && !racing_) {
        paired_ = *ordering;
        paired_method_ = method;
      }
      paired = evaluate(std::move(ordering), true);
    }
    // Minimum fill sees a pair as one column: it eliminates the pair as early as it would a single
    // one, and the fill of the pair's two rows can then far exceed that of the plain order. A
    // dissection places the pairs by the separators of the graph instead. It is worth its time
    // only where the pairs are required: where they are weighed against the plain order, the
    // plain one mostly wins when minimum fill orders the pairs badly.
    if (!may_dissect) return paired;
    if (!quotient) quotient = compress_pattern(full_, pairing_);
    Result<Candidate> dissected = evaluate(paired_ordering(kPairedDissection, *quotient), true);
    return std::move(paired && !(dissected && dissected->budget < paired->budget) ? paired
                                                                                  : dissected);
  }

  /// An order of the pairs by `method`, expanded to the columns.
  Result<Ordering> paired_ordering(OrderingMethod method, const SymmetricPattern& quotient) const {
    Result<Ordering> ordering = order_pattern(method, quotient);
    if (ordering) ordering->perm = expand_perm(ordering->perm, pairing_);
    return ordering;
  }

  Result<Candidate> evaluate(Result<Ordering> ordering, bool is_compressed) const {
    if (!ordering) return failure(std::move(ordering.error()));
    Candidate candidate{.ordering = *std::move(ordering), .compressed = is_compressed};
    const std::vector<Index>& perm = candidate.ordering.perm;
    candidate.tree = elimination_tree({full_, perm});
    candidate.renumber(postorder(candidate.tree));
    candidate.counts = column_counts({full_, perm}, candidate.tree);
    candidate.budget = storage_budget(
        std::accumulate(candidate.counts.begin(), candidate.counts.end(), std::size_t{0}));
    return candidate;
  }

  const CscMatrix& matrix_;
  SymmetricPattern full_;
  std::optional<bool> compress_;
  double pivtol_;
  std::optional<PlainOrderKnown> known_plain_;
  const PairedOrder* known_paired_ = nullptr;
  std::optional<Mc64Matching> matching_;
  PairCompression pairing_;
  std::optional<PlainOrder> plain_;  ///< Computed once, or known.
  std::optional<Ordering> paired_;   ///< The pairs as the method `paired_method_` ordered them.
  OrderingMethod paired_method_ = OrderingMethod::Amd;
  bool racing_ = false;
  bool chose_kept_plain_ = false;
};

void move_merge_candidates_to_parents(Candidate& order, Index amalg_threshold) {
  const std::vector<bool> marks = merge_candidate_marks(
      fundamental_supernodes(order.tree, order.counts), order.counts, amalg_threshold);
  if (std::find(marks.begin(), marks.end(), true) == marks.end()) return;
  order.renumber(relaxed_postorder(order.tree, marks));
}

/// All of the analysis but the front structure, whose memory can then reuse that of the search.
Result<SymbolicFactor> order_and_partition(const CscMatrix& matrix, const SymbolicParams& params,
                                           OrderingMethod method,
                                           std::optional<PlainOrderKnown> known,
                                           const PairedOrder* paired) {
  Result<SymmetricPattern> full = matrix.symmetric_pattern();
  if (!full) return failure(std::move(full.error()));
  OrderSearch search(matrix, *std::move(full), params, known, paired);
  Result<Candidate> order = search.best(method);
  if (!order) return failure(std::move(order.error()));
  if (search.chose_kept_plain()) {
    std::optional<PairedOrder> pairs = search.take_paired();
    return SymbolicFactor{.mc64 = search.take_matching(),
                          .plain = search.take_plain(),
                          .paired = std::move(pairs),
                          .kept_plain = true};
  }

  const bool relaxed =
      params.relaxed_postorder ? *params.relaxed_postorder : prefer_relaxed_postorder(order->tree);
  if (relaxed) move_merge_candidates_to_parents(*order, params.amalg_threshold);
  std::optional<PairedOrder> pairs;
  if (!order->compressed) pairs = search.take_paired();
  return SymbolicFactor{
      .perm = std::move(order->ordering.perm),
      .supernodes = find_supernodes(order->tree, order->counts, params.amalg_threshold, relaxed),
      .mc64 = search.take_matching(),
      .storage_budget = order->budget,
      .plain = search.take_plain(),
      .paired = std::move(pairs),
      .relaxed = relaxed,
      .compressed = order->compressed,
      .ordering_used = order->ordering.method_used};
}

}  // namespace

bool invites_compression(const CscPattern& lower) {
  if (lower.n < kSmallestCompressedOrder) return false;
  Index short_columns = 0;
  for (Index j = 0; j < lower.n; ++j) {
    short_columns += std::ssize(lower.column(j)) < kShortColumnLength ? 1 : 0;
  }
  return static_cast<double>(short_columns) / lower.n >= kShortColumnShare;
}

Result<SymbolicFactor> symbolic_factorize_with_method(const CscMatrix& matrix,
                                                      const SymbolicParams& params,
                                                      OrderingMethod method,
                                                      std::optional<PlainOrderKnown> known,
                                                      const PairedOrder* paired) {
  Result<SymbolicFactor> symbolic = order_and_partition(matrix, params, method, known, paired);
  if (symbolic && !symbolic->kept_plain) {
    symbolic->fronts = FrontStructure(matrix.pattern(), symbolic->perm, symbolic->supernodes);
  }
  return symbolic;
}

}  // namespace orvex
