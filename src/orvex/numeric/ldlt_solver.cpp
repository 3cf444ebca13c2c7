#include "orvex/numeric/ldlt_solver.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "base/environment.h"
#include "base/extrema.h"
#include "base/format.h"
#include "base/number_text.h"
#include "orvex/numeric/drivers.h"
#include "orvex/numeric/factor_solver.h"
#include "orvex/numeric/scaling_memory.h"

namespace orvex {
namespace {

Result<void> check_finite(std::span<const double> values) {
  if (base::all_finite(values)) return {};
  const auto bad =
      std::find_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); });
  return failure(InvalidInput{
      base::format("matrix value at nnz index {} is non-finite ({}); fix the upstream computation "
                   "before calling factor()",
                   bad - values.begin(), base::decimal_text(*bad))});
}

/// An analysis set aside for values whose weak rows are near those that it was made for.
struct SpareAnalysis {
  std::optional<FactorPlan> plan;
  std::vector<bool> weak;
  bool compress_latch = false;
};

/// The rows in which two sets of weak rows differ.
std::size_t moved_rows(const std::vector<bool>& weak, const std::vector<bool>& before) {
  std::size_t moved = 0;
  for (std::size_t j = 0; j < weak.size(); ++j) moved += weak[j] != before[j] ? 1 : 0;
  return moved;
}

/// A digest of the values, bit for bit, to tell the values of one call from those of another
/// without keeping a copy.
std::uint64_t values_digest(std::span<const double> values) {
  constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ULL;
  const auto mixed = [](std::uint64_t word) {
    word = (word ^ (word >> 30)) * 0xbf58476d1ce4e5b9ULL;
    word = (word ^ (word >> 27)) * 0x94d049bb133111ebULL;
    return word ^ (word >> 31);
  };
  // Four independent lanes, each value weighed by its place, so that the pass is not one chain.
  std::array<std::uint64_t, 4> lanes{kOdd, 2 * kOdd, 3 * kOdd, 4 * kOdd};
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::uint64_t& lane = lanes[k % 4];
    lane = std::rotl(lane, 27) ^ mixed(std::bit_cast<std::uint64_t>(values[k]) + k * kOdd);
  }
  std::uint64_t digest = mixed(values.size());
  for (const std::uint64_t lane : lanes) digest = mixed(digest ^ lane);
  return digest;
}

/// The outcome of a retry against pivots in doubt, with the values and the count of the first
/// factor that it judged. The same values, counted alike under the same kind of scaling, take the
/// same outcome without the retry, whatever the values in between, even where the scaling that the
/// solver has learnt since moves some pivots.
struct DoubtVerdict {
  std::uint64_t values = 0;  ///< Their digest.
  Inertia inertia;           ///< That of the first factor,
  bool matched = false;      ///< and whether the matching scaled it.
  bool retry_kept = false;
  std::size_t doubtful = 0;  ///< The pivots in doubt of the factor that was kept.

  [[nodiscard]] bool judged(std::uint64_t digest, const NumericFactor& first) const {
    return first.statistics.inertia == inertia && first.scaling_outcome.matched == matched &&
           digest == values;
  }
};

/// What decides the status and the count of a factorization.
struct Decision {
  bool failed = false;
  bool unmatched = false;
  Inertia inertia;
  std::size_t doubtful = 0;
  std::size_t forced = 0;
  bool inaccurate = false;

  bool operator==(const Decision&) const = default;
};

/// The digest of values with the decision that a new solver made for them.
struct DecidedValues {
  std::uint64_t values = 0;
  Decision decision;
};

/// A retry for the digits of unrefined solves gives up once it has computed so many times the
/// entries of the factor that it would replace.
constexpr std::size_t kAccuracyRetryGrowth = 8;

/// Its fronts may hold as much as the first factor's fronts and blocks held at once, or, where
/// that is less, so many entries for each entry of the matrix, which a small matrix needs to delay
/// at all.
constexpr std::size_t kRetryFrontEntriesPerEntry = 16;

/// A backward error of half of the digits, relative to the largest entry of the matrix.
constexpr double kHalfOfTheDigits = 0x1p-26;

/// The unit roundoff times the largest diagonal entry of S⁻¹·|L|·|D|·|Lᵀ|·S⁻¹, relative to the
/// largest entry of the matrix: it bounds the backward error of a solve without refinement, up to
/// a small multiple, in the units of the matrix, whatever the scaling.
double unrefined_error_bound(const CscMatrix& matrix, const NumericFactor& factor) {
  const double largest = base::norm_inf(matrix.values());
  if (!(largest > 0.0)) return 0.0;
  return 0x1p-53 * factor.largest_unscaled_sum() / largest;
}

/// What the other scaling did for values whose factor left unrefined solves too few digits, with
/// the values and the count of the first factor.
struct AccuracyVerdict {
  std::uint64_t values = 0;  ///< Their digest.
  Inertia inertia;           ///< That of the first factor,
  bool matched = false;      ///< and whether the matching scaled it.
  bool retry_kept = false;
  ScalingStrategy retry;     ///< The retry's scaling.
  std::size_t doubtful = 0;  ///< The pivots in doubt of the count.
  bool inaccurate = false;   ///< The factor that was kept still leaves too few digits.
};

/// Everything that holds for one sparsity pattern only.
struct PatternMemory {
  std::shared_ptr<const CscPattern> pattern;
  std::optional<FactorPlan> plan;  ///< The dense path has none.
  ScalingMemory scaling;
  std::optional<Index> previous_max_delayed;
  bool compress_latch = false;  ///< The spread of the pivots has asked for compression.
  /// Where the analysis paired columns by a matching of the values that it saw, the rows of those
  /// values with a weak diagonal.
  std::vector<bool> analysed_weak;
  /// The analysis that the weak rows last left, for values that move back, as a restart or a
  /// restoration returns a late interior point to calm values.
  SpareAnalysis spare;
  /// The plain order, once an analysis has computed it: it depends on the pattern alone.
  std::optional<PlainOrder> plain_order;
  /// A plain analysis that the weak rows have left, for the new analysis that follows: if that one
  /// chooses the plain order again, it takes this one.
  std::optional<FactorPlan> plain;
  /// What the latest retry against pivots in doubt found, for the same values factored alike.
  std::optional<DoubtVerdict> doubt_verdict;
  /// What the latest retry for the digits of unrefined solves found.
  std::optional<AccuracyVerdict> accuracy_verdict;
  /// The digest of the values that chose the analysis, unless other values chose it.
  std::optional<std::uint64_t> analysed_values;
  /// Whether the last analysis made again for other values chose another pivot order: the next
  /// values are then analysed before they are factored, rather than after.
  bool pivot_order_follows_values = false;
  /// The digest of the values whose matching computed the factors that the scaling keeps.
  std::optional<std::uint64_t> kept_values;
  /// Whether a factorization of the pattern has taught anything.
  bool learnt = false;
  /// How a new solver decided the latest values that it decided, where that was not clean.
  std::optional<DecidedValues> decided;
};

}  // namespace

class LdltSolver::State {
 public:
  explicit State(LdltSettings settings) : settings_(std::move(settings)), drivers_(settings_) {}

  /// The status and the count follow the values alone. Where what the solver has learnt from
  /// other values of the pattern (the scaling that `Auto` came to, kept matching factors, the pairs
  /// and the pivot order of an analysis, retries judged before) leaves a factor that is not clean,
  /// with zero pivots, unmatched variables or pivots in doubt, the values decide again: they are
  /// factored as by a new solver, which all that was learnt then follows. A clean factor stands:
  /// its count rests on no pivot in doubt. Calm values, which make clean factors, are factored
  /// once.
  Result<void> factor(const CscMatrix& matrix) {
    const bool learnt = known_.learnt && same_pattern(matrix);
    Result<void> factored = factor_as_learnt(matrix);
    if (learnt && !(factored && clean()) && !decided_alike(matrix, factored)) {
      forget_values(matrix);
      factored = factor_as_learnt(matrix);
      remember_decision(matrix, factored);
    } else if (!learnt) {
      remember_decision(matrix, factored);
    }
    if (factored) known_.learnt = true;
    pairs_of_call_.reset();
    return factored;
  }

  Result<void> factor_as_learnt(const CscMatrix& matrix) {
    has_factor_ = false;
    symbolic_reused_ = recognise_pattern(matrix);
    values_.reset();
    analysed_again_ = false;
    forget_analysis_of_other_values(matrix);
    if (known_.pivot_order_follows_values && known_.plan &&
        known_.analysed_values != digest_of(matrix)) {
      if (auto again = analyse_again(matrix); !again) return failure(std::move(again.error()));
    }
    if (auto analysed = analyse(matrix); !analysed) return analysed;
    print_cascade_break_state();
    Result<void> factored = factor_numerically(matrix);
    if (!factored && stopped_for_compression(factored.error())) {
      return factor_with_compression(matrix);
    }
    if (!factored) return factored;
    if (analysed_again_) return factor_as_learnt(matrix);
    if (known_.plan) known_.plan->remember_delays(*numeric_);
    known_.previous_max_delayed = numeric_->statistics.max_delayed;
    if (pivots_ask_for_compression()) return factor_with_compression(matrix);
    has_factor_ = true;
    return {};
  }

  void discard_factor() { has_factor_ = false; }

  void expect_unrefined_solves(bool unrefined) { settings_.unrefined_solves = unrefined; }

  [[nodiscard]] const NumericFactor* numeric() const {
    return has_factor_ ? numeric_.get() : nullptr;
  }

  [[nodiscard]] FactorSummary summary() const {
    const FactorStatistics& totals = numeric_->statistics;
    const auto nnz = static_cast<std::size_t>(known_.pattern->nnz());
    const PivotExtremes pivots = numeric_->n() > 0 ? totals.pivots : PivotExtremes{};
    const std::optional<FactorPlan>& plan = known_.plan;
    return {.scaling_outcome = numeric_->scaling_outcome,
            .matrix_nnz = nnz,
            .factor_nnz = totals.factor_nnz,
            .fill_ratio = nnz > 0 ? static_cast<double>(totals.factor_nnz) / nnz : 0.0,
            .inertia = totals.inertia,
            .min_pivot = pivots.min,
            .max_pivot = pivots.max,
            .total_perturbed = totals.perturbed,
            .forced_pivots = totals.cascade_break_forced,
            .root_forced_pivots = totals.root_forced,
            .doubtful_pivots = doubtful_pivots_,
            .inaccurate_solves = inaccurate_solves_,
            .symbolic_reused = symbolic_reused_,
            .pivots_modified = totals.pivots_modified,
            .ordering_used = plan ? plan->symbolic.ordering_used : OrderingMethod::Amd,
            .relaxed = plan && plan->symbolic.relaxed,
            .compressed = plan && plan->symbolic.compressed,
            .supernodes = numeric_->supernodes.size(),
            .total_delayed = totals.total_delayed,
            .max_delayed = static_cast<std::size_t>(totals.max_delayed),
            .largest_front = static_cast<std::size_t>(totals.largest_front),
            .most_held_bytes = totals.most_held_bytes};
  }

  /// Refines against `matrix` if there is one.
  Result<void> solve(const CscMatrix* matrix, std::span<double> rhs, std::size_t nrhs) {
    if (!has_factor_) return failure(NoFactor{});
    if (nrhs == 0) return {};
    const std::size_t n = numeric_->n();
    std::size_t length = 0;
    if (__builtin_mul_overflow(n, nrhs, &length)) length = std::numeric_limits<std::size_t>::max();
    if (rhs.size() != length) return failure(DimensionMismatch{length, rhs.size()});
    if (matrix == nullptr) {
      solver_.solve(*numeric_, rhs);
    } else if (matrix->n() == numeric_->n()) {
      solver_.solve_refined(*matrix, *numeric_, rhs);
    } else {
      return failure(DimensionMismatch{n, static_cast<std::size_t>(matrix->n())});
    }
    return {};
  }

 private:
  /// Whether the pattern is the previous one. If not, all that was known is forgotten.
  bool recognise_pattern(const CscMatrix& matrix) {
    if (known_.pattern == matrix.shared_pattern()) return true;
    const bool same = known_.pattern && *known_.pattern == matrix.pattern();
    if (!same) known_ = {};
    known_.pattern = matrix.shared_pattern();
    return same;
  }

  [[nodiscard]] bool same_pattern(const CscMatrix& matrix) const {
    return known_.pattern == matrix.shared_pattern() ||
           (known_.pattern && *known_.pattern == matrix.pattern());
  }

  /// Whether the factor rests its status and count on nothing that another pivot order, another
  /// scaling or another analysis could change: no unmatched variable and, where the status judges
  /// pivots in doubt (the C interface's), no zero pivot, no pivot in doubt or forced, and, for
  /// unrefined solves, no factor whose rounding leaves them too few digits. The interior points of
  /// the library, which regularize zero pivots away at once, keep the paths that their own pivot
  /// orders give them, and a rank-deficient step is not factored twice.
  [[nodiscard]] bool clean() const {
    const NumericFactor& factor = *numeric_;
    if (factor.scaling_outcome.kind == ScalingOutcome::Kind::Unmatched) return false;
    if (!settings_.retry_doubtful_pivots) return true;
    return factor.statistics.inertia.zero == 0 && doubtful_pivots_ == 0 &&
           factor.statistics.cascade_break_forced == 0 && !inaccurate_solves_;
  }

  /// What decides the status and the count of a factorization.
  [[nodiscard]] Decision decision(const Result<void>& factored) const {
    if (!factored) return {.failed = true};
    const NumericFactor& factor = *numeric_;
    return {.unmatched = factor.scaling_outcome.kind == ScalingOutcome::Kind::Unmatched,
            .inertia = factor.statistics.inertia,
            .doubtful = doubtful_pivots_,
            .forced = factor.statistics.cascade_break_forced,
            .inaccurate = inaccurate_solves_};
  }

  /// Whether these values, factored before as by a new solver, came out as they do now.
  [[nodiscard]] bool decided_alike(const CscMatrix& matrix, const Result<void>& factored) const {
    const std::optional<DecidedValues>& decided = known_.decided;
    return decided && decided->decision == decision(factored) &&
           decided->values == values_digest(matrix.values());
  }

  /// Keeps how a new solver decides these values, where that is not clean: the same values on
  /// later calls, as an unchanged matrix factored again, need not be decided twice.
  void remember_decision(const CscMatrix& matrix, const Result<void>& factored) {
    if (factored && clean()) return;
    known_.decided = DecidedValues{values_digest(matrix.values()), decision(factored)};
  }

  /// Forgets all that was learnt from the values of other calls, as a new solver knows nothing
  /// of them. An analysis that no values made, where the pattern invites no pairs, is kept, as
  /// is the plain order, which the pattern alone decides.
  void forget_values(const CscMatrix& matrix) {
    PatternMemory fresh;
    fresh.pattern = known_.pattern;
    fresh.plain_order = std::move(known_.plain_order);
    const std::optional<bool> compress = settings_.symbolic_params.compress;
    const bool plan_of_pattern = known_.plan && !known_.plan->symbolic.compressed &&
                                 !known_.compress_latch && known_.analysed_weak.empty() &&
                                 compress != true &&
                                 (compress == false || !invites_compression(*known_.pattern));
    if (plan_of_pattern) {
      fresh.plan = std::move(known_.plan);
      fresh.plan->symbolic.mc64.reset();
      std::ranges::fill(fresh.plan->delay_room, 0);
    }
    known_ = std::move(fresh);
    values_.reset();
    if (known_.plan) known_.analysed_values = digest_of(matrix);
  }

  /// Where the pivots in doubt are judged, they must be those of the pivot order that a new solver
  /// would choose for these values, so that the status does not depend on the values seen before:
  /// an analysis that other values chose is made again for these, as a new solver would make it.
  /// Where it comes out the same, it is kept as it was; otherwise these values are factored again
  /// with it, and the values of the next calls are analysed before they are factored, as long as
  /// their analysis keeps moving. Whether the analysis moved.
  Result<bool> analyse_again(const CscMatrix& matrix) {
    std::optional<FactorPlan> before = std::exchange(known_.plan, std::nullopt);
    const bool latch = std::exchange(known_.compress_latch, false);
    std::vector<bool> weak = known_.analysed_weak;
    if (auto analysed = analyse(matrix); !analysed) return failure(std::move(analysed.error()));
    known_.pivot_order_follows_values = !same_pivot_order(known_.plan->symbolic, before->symbolic);
    if (!known_.pivot_order_follows_values) {
      known_.plan = std::move(before);
      known_.compress_latch = latch;
      known_.analysed_weak = std::move(weak);
      known_.analysed_values = digest_of(matrix);
      return false;
    }
    known_.doubt_verdict.reset();
    known_.accuracy_verdict.reset();
    known_.previous_max_delayed.reset();
    return true;
  }

  /// The digest of the values of this call. Only the judgement of pivots in doubt tells the values
  /// of one call from those of another, and it is made only where an analysis is made or a pivot
  /// is in doubt, so a call that needs neither reads its values no more.
  std::uint64_t digest_of(const CscMatrix& matrix) {
    const bool judged = settings_.retry_doubtful_pivots || settings_.unrefined_solves;
    if (!values_) values_ = judged ? values_digest(matrix.values()) : 0;
    return *values_;
  }

  static bool same_pivot_order(const SymbolicFactor& one, const SymbolicFactor& other) {
    const auto same = [](const Supernode& a, const Supernode& b) {
      return a.first == b.first && a.ncols == b.ncols && a.nrow == b.nrow &&
             a.delay_capacity == b.delay_capacity && a.parent == b.parent;
    };
    return one.perm == other.perm && std::ranges::equal(one.supernodes, other.supernodes, same);
  }

  Result<void> analyse(const CscMatrix& matrix) {
    std::optional<FactorPlan> plain = std::exchange(known_.plain, std::nullopt);
    if (known_.plan || takes_dense_path(matrix)) return {};
    SymbolicParams params = settings_.symbolic_params;
    params.pivtol = settings_.pivoting.pivtol;
    if (known_.compress_latch) params.compress = true;
    std::optional<PlainOrderKnown> known;
    if (known_.plain_order) known = PlainOrderKnown{*known_.plain_order, plain.has_value()};
    auto symbolic = symbolic_factorize_with_method(matrix, params, settings_.ordering, known,
                                                   pairs_of_call_ ? &*pairs_of_call_ : nullptr);
    if (!symbolic) return failure(std::move(symbolic.error()));
    if (symbolic->plain) known_.plain_order = std::exchange(symbolic->plain, std::nullopt);
    pairs_of_call_ = std::exchange(symbolic->paired, std::nullopt);
    if (symbolic->kept_plain) {
      known_.plan = std::move(plain);
      known_.plan->symbolic.mc64 = std::move(symbolic->mc64);
    } else {
      known_.plan.emplace(*std::move(symbolic), settings_);
    }
    known_.plan->stops_over_capacity = settings_.cascade_break && compression_may_help();
    known_.analysed_values = digest_of(matrix);
    known_.analysed_weak.clear();
    if (settings_.follow_weak_rows &&
        params.compress.value_or(invites_compression(*known_.pattern))) {
      known_.analysed_weak = weak_rows(matrix);
    }
    return {};
  }

  /// An analysis that paired columns by a matching of other values, whose weak rows have moved
  /// by a fifth of all rows since, pairs the pivots of neither: these values delay the pivots
  /// that the pairs leave alone, and pay for adjacent columns that they do not need. They are
  /// analysed anew, as by a new solver, and so is their need for compression; nor do the factors
  /// of a matching of those values suit them, which are forgotten. Values that return
  /// to fewer weak rows, near those of the analysis set aside, take that one instead: calm values
  /// need few pairs, and which calm values found them matters little, where the pairs of weak rows
  /// follow the matching of their own values. The analysis that they leave is set aside. A plain
  /// analysis left behind serves the new one where that chooses no pairs either.
  void forget_analysis_of_other_values(const CscMatrix& matrix) {
    if (!settings_.follow_weak_rows || !known_.plan || known_.analysed_weak.empty()) return;
    const std::vector<bool> weak = weak_rows(matrix);
    const double far = kWeakShareMove * static_cast<double>(weak.size());
    if (static_cast<double>(moved_rows(weak, known_.analysed_weak)) < far) return;
    known_.scaling.forget_kept_factors();
    const auto count = [](const std::vector<bool>& rows) {
      return std::count(rows.begin(), rows.end(), true);
    };
    const bool calmer = count(weak) < count(known_.analysed_weak);
    SpareAnalysis leaving{std::move(known_.plan), std::move(known_.analysed_weak),
                          known_.compress_latch};
    SpareAnalysis& spare = known_.spare;
    const bool spare_suits =
        calmer && spare.plan && static_cast<double>(moved_rows(weak, spare.weak)) < far;
    known_.plan.reset();
    known_.analysed_weak.clear();
    known_.compress_latch = false;
    const auto unpaired = [](const std::optional<FactorPlan>& plan) {
      return plan && !plan->symbolic.compressed;
    };
    if (spare_suits) {
      known_.plan = std::move(spare.plan);
      known_.analysed_values.reset();
      known_.analysed_weak = std::move(spare.weak);
      known_.compress_latch = spare.compress_latch;
    } else if (unpaired(spare.plan)) {
      known_.plain = std::move(spare.plan);
    } else if (unpaired(leaving.plan)) {
      known_.plain = *leaving.plan;
    }
    spare = std::move(leaving);
    known_.doubt_verdict.reset();
    known_.accuracy_verdict.reset();
    known_.previous_max_delayed.reset();
  }

  void print_cascade_break_state() const {
    if (!settings_.auto_cb_beta || !base::environment_has("ORVEX_AUTO_CB_DEBUG")) return;
    const std::optional<Index>& delayed = known_.previous_max_delayed;
    base::print_error("[auto-cb] not armed: prev_max_n_delayed_in={} n={} β={:.3f}\n",
                      delayed ? base::format("Some({})", *delayed) : "None", known_.pattern->n,
                      *settings_.auto_cb_beta);
  }

  Result<void> factor_numerically(const CscMatrix& matrix) {
    // The matching of the analysis belongs to the values of that call, so it is used only once,
    // unless an analysis that pairs the columns follows for the same values.
    std::optional<Mc64Matching> matching;
    if (known_.plan) matching.swap(known_.plan->symbolic.mc64);
    Result<void> factored = factor_numerically(matrix, matching);
    if (pairs_of_call_ && !pairs_of_call_->matching) pairs_of_call_->matching = std::move(matching);
    return factored;
  }

  Result<void> factor_numerically(const CscMatrix& matrix,
                                  const std::optional<Mc64Matching>& matching) {
    trial_count_.reset();
    ScalingRequest scaling = known_.scaling.request(settings_);
    // Where the status judges pivots in doubt, the matching's factors serve again only the values
    // that they were computed for, as a matrix factored again: other values, however near, would
    // take a matching of their own from a new solver, and pivots that rounding leaves near zero
    // are in doubt under one scaling and clear under another.
    if (settings_.retry_doubtful_pivots && scaling.kept != nullptr) {
      if (known_.kept_values != digest_of(matrix)) scaling.kept = nullptr;
      scaling.kept_from_these_values = scaling.kept != nullptr;
    }
    scaling.matching = matching ? &*matching : nullptr;

    if (!numeric_) numeric_ = std::make_unique<NumericFactor>();
    inaccurate_solves_ = false;
    if (auto judged = factor_as_judged_for_digits(matrix, scaling.matching)) return *judged;
    bool matched_after_trial = false;
    if (auto factored = run_driver(matrix, scaling, *numeric_); !factored) {
      if (!trial_stopped(factored.error())) return factored;
      keep_trial_count();
      matched_after_trial = matching_after_trial(matrix, scaling.matching);
      if (!matched_after_trial) {
        if (auto again = equilibration_after_trial(matrix); !again) return again;
      }
    }
    bool retried = false;
    if (matched_after_trial) {
      // The matching is already the choice that the weak diagonals made.
    } else if (known_.scaling.wants_matching_retry(settings_, numeric_->scaling_outcome,
                                                   numeric_->statistics.inertia)) {
      retried = retry_with_matching(matrix, scaling.matching);
    } else if (auto retry =
                   known_.scaling.retry_after_delays(matrix, settings_, *numeric_, planned_nnz())) {
      if (auto redone = retry_after_delays(matrix, *retry, scaling); !redone) return redone;
    }
    const PivotDoubt doubt = counted_doubt();
    doubtful_pivots_ = doubt.suspect;
    if (doubt.suspect > 0 && wants_doubt_retry() && known_.plan &&
        known_.analysed_values != digest_of(matrix)) {
      auto again = analyse_again(matrix);
      if (!again) return failure(std::move(again.error()));
      analysed_again_ = *again;
      if (analysed_again_) return {};
    }
    if (doubt.suspect > 0 && wants_doubt_retry()) {
      auto kept = retry_doubtful_pivots(matrix, scaling.matching, doubt);
      if (!kept) return failure(std::move(kept.error()));
      retried = *kept || retried;
    }
    known_.scaling.record(matrix, settings_, *numeric_, retried);
    if (settings_.retry_doubtful_pivots && !numeric_->scaling_outcome.kept &&
        known_.scaling.keeps_factors()) {
      known_.kept_values = digest_of(matrix);
    }
    return keep_digits_of_unrefined_solves(matrix, scaling.matching);
  }

  /// The error bound of unrefined solves with the factor that `request` makes, which counts only,
  /// beside the first factor, and keeps no columns unless on the dense path; nothing if it stopped.
  std::optional<double> retry_error_bound(const CscMatrix& matrix, const ScalingRequest& request,
                                          NumericFactor& factor) {
    if (!known_.plan) {
      if (!drivers_.dense_fast_factor(matrix, request, factor)) return std::nullopt;
      return unrefined_error_bound(matrix, factor);
    }
    auto counted = drivers_.count_pivots(matrix, *known_.plan, request, factor);
    if (!counted) return std::nullopt;
    const double largest = base::norm_inf(matrix.values());
    return largest > 0.0 ? 0x1p-53 * counted->largest_unscaled_sum / largest : 0.0;
  }

  /// Values whose retry for the digits of unrefined solves was kept take its scaling at once, with
  /// the status that it had.
  std::optional<Result<void>> factor_as_judged_for_digits(const CscMatrix& matrix,
                                                          const Mc64Matching* matching) {
    const std::optional<AccuracyVerdict>& verdict = known_.accuracy_verdict;
    if (!settings_.unrefined_solves || !verdict || !verdict->retry_kept ||
        verdict->values != digest_of(matrix)) {
      return std::nullopt;
    }
    doubtful_pivots_ = verdict->doubtful;
    inaccurate_solves_ = verdict->inaccurate;
    return run_driver(matrix, {.strategy = verdict->retry, .matching = matching}, *numeric_);
  }

  /// Where the solves go without refinement, the rounding of the factor in the units of the matrix
  /// decides their digits, and a diagonal scaling changes the pivot order, not that rounding: the
  /// matching scales a tiny diagonal entry that it pairs with itself up to 1 and takes its pivot
  /// before the rows beside it, which grow by the inverse of the entry, where equilibration
  /// delays it to pair it with a row. Under `Auto`, a factor that leaves fewer than half of the
  /// digits is made again with the other scaling, as long as that delays little, and the retry is
  /// kept where it counts alike, forces no pivot and keeps more digits. If the factor that is
  /// kept still leaves fewer than half, under any scaling, its solves are in doubt. The digits are
  /// those of the pivot order that a new solver would choose for these values, whatever the solver
  /// saw before, as for pivots in doubt: an analysis that other values chose is made again for
  /// these, and kept where it comes out the same. Values factored
  /// again take the outcome without the retry. The retry only counts at first, beside the first
  /// factor, and keeps no columns; it is made again where it is kept, once the first has given its
  /// storage back, so that two factors never live at once.
  Result<void> keep_digits_of_unrefined_solves(const CscMatrix& matrix,
                                               const Mc64Matching* matching) {
    if (!settings_.unrefined_solves) return {};
    const double first_bound = unrefined_error_bound(matrix, *numeric_);
    inaccurate_solves_ = first_bound > kHalfOfTheDigits;
    if (known_.plan && known_.analysed_values != digest_of(matrix)) {
      auto again = analyse_again(matrix);
      if (!again) return failure(std::move(again.error()));
      analysed_again_ = *again;
      if (analysed_again_) return {};
    }
    if (!inaccurate_solves_ || settings_.scaling != ScalingStrategy::Auto) return {};
    const ScalingOutcome first = numeric_->scaling_outcome;
    const Inertia inertia = numeric_->statistics.inertia;
    ScalingRequest retry{
        .strategy = first.matched ? ScalingStrategy::InfNorm : ScalingStrategy::Mc64Symmetric,
        .matching = matching,
        .most_entries = kAccuracyRetryGrowth * numeric_->statistics.factor_nnz,
        .most_front_entries =
            std::max(numeric_->statistics.most_held_bytes / sizeof(double),
                     kRetryFrontEntriesPerEntry * static_cast<std::size_t>(matrix.nnz()))};
    std::optional<AccuracyVerdict>& verdict = known_.accuracy_verdict;
    const std::uint64_t digest = digest_of(matrix);
    if (verdict && verdict->values == digest && verdict->inertia == inertia &&
        verdict->matched == first.matched) {
      inaccurate_solves_ = verdict->inaccurate;
      return {};
    }
    verdict = AccuracyVerdict{.values = digest,
                              .inertia = inertia,
                              .matched = first.matched,
                              .retry = retry.strategy,
                              .doubtful = doubtful_pivots_};
    auto counted = std::make_unique<NumericFactor>();
    const std::optional<double> retry_bound = retry_error_bound(matrix, retry, *counted);
    const FactorStatistics& totals = counted->statistics;
    const bool kept = retry_bound && *retry_bound < first_bound &&
                      counted->scaling_outcome.kind != ScalingOutcome::Kind::Unmatched &&
                      totals.inertia == inertia && totals.cascade_break_forced == 0;
    counted.reset();
    if (kept) {
      retry.most_entries = 0;
      retry.most_front_entries = 0;
      if (auto made = remake(matrix, retry); !made) return failure(std::move(made.error()));
    }
    verdict->retry_kept = kept;
    verdict->inaccurate = (kept ? *retry_bound : first_bound) > kHalfOfTheDigits;
    inaccurate_solves_ = verdict->inaccurate;
    return {};
  }

  /// Without another pivot order to count alike, every suspect pivot stays in doubt, and so does
  /// every pivot that a root took below the threshold.
  [[nodiscard]] PivotDoubt counted_doubt() const {
    if (!settings_.retry_doubtful_pivots) return {};
    return with_root_forced(numeric_->doubtful_pivots(), *numeric_);
  }

  /// A root takes the pivots that it finds, and those below the threshold are as suspect as any.
  static PivotDoubt with_root_forced(PivotDoubt doubt, const NumericFactor& factor) {
    doubt.suspect += factor.statistics.root_forced;
    return doubt;
  }

  [[nodiscard]] std::size_t planned_nnz() const {
    return known_.plan ? known_.plan->factor_nnz : 0;
  }

  /// Equilibration on trial stopped for its delays: they grew the factor too far, or a front over
  /// its capacity stopped it so that the analysis could pair columns first. Either way the
  /// matching, which the weak diagonals call for, is tried next. So it is where watched
  /// equilibration stopped for delays that climbed, unless a front over its capacity stopped it:
  /// compression comes first there.
  [[nodiscard]] bool trial_stopped(const OrvexError& error) const {
    const ScalingOutcome& outcome = numeric_->scaling_outcome;
    if (!std::holds_alternative<DelayBudgetExceeded>(error)) return false;
    return outcome.on_trial || (outcome.watched && !stopped_for_compression(error));
  }

  /// Factors the same values with the matching, which the weak diagonals or the climbing delays
  /// called for, and keeps the factor unless the matching left variables unmatched: the delays then
  /// come from a structural singularity, which the matching cannot mend. The next matrices of the
  /// pattern keep the matching as the choice made for their weak diagonals, and its pivots in doubt
  /// are judged as any factor's. Whether it was kept. The stopped trial's columns serve nothing,
  /// and its storage takes the matching's factor, so that the two are never held at once.
  bool matching_after_trial(const CscMatrix& matrix, const Mc64Matching* matching) {
    const ScalingOutcome trial = numeric_->scaling_outcome;
    if (!run_driver(matrix, {ScalingStrategy::Mc64Symmetric, {}, matching}, *numeric_) ||
        numeric_->scaling_outcome.kind == ScalingOutcome::Kind::Unmatched) {
      numeric_->scaling_outcome = trial;
      return false;
    }
    numeric_->scaling_outcome.weak_diagonals = true;
    numeric_->scaling_outcome.weak_share = trial.weak_share;
    return true;
  }

  /// A trial that went on past its budget for its counts alone has counted equilibration's pivot
  /// order in full, as the retry against the matching's pivots in doubt would count it again.
  void keep_trial_count() {
    if (!numeric_->counts_only || !numeric_->doubtful) return;
    trial_count_ = TrialCount{.inertia = numeric_->statistics.inertia,
                              .scale = numeric_->scale,
                              .doubt = with_root_forced(*numeric_->doubtful, *numeric_)};
  }

  /// Equilibration that a retry replaces has counted its pivot order in full, as the retry against
  /// the pivots in doubt of a matching's factor would count it again.
  void keep_equilibration_count() {
    if (!settings_.retry_doubtful_pivots || numeric_->scaling_outcome.matched) return;
    trial_count_ = TrialCount{.inertia = numeric_->statistics.inertia,
                              .scale = numeric_->scale,
                              .doubt = counted_doubt()};
  }

  /// Equilibrates as `Auto` chose to, this time without a bound on the delays.
  Result<void> equilibration_after_trial(const CscMatrix& matrix) {
    ScalingOutcome chosen = numeric_->scaling_outcome;
    chosen.on_trial = false;
    chosen.watched = false;
    if (auto factored = run_driver(matrix, {ScalingStrategy::InfNorm}, *numeric_); !factored) {
      return factored;
    }
    numeric_->scaling_outcome = chosen;
    return {};
  }

  /// Under equilibration, weak rows delayed to a late front meet pivots there that the relative
  /// test admits beside much growth, and some of them are rounding: the matching pairs those rows
  /// off instead, and where the matching made the factor, equilibration gives the other pivot
  /// order. It is asked for every such factor, since its outcome decides the status, which must
  /// not depend on the values that the solver saw before; values factored again take the outcome
  /// that it had for them.
  [[nodiscard]] bool wants_doubt_retry() const {
    return settings_.retry_doubtful_pivots && settings_.scaling == ScalingStrategy::Auto;
  }

  /// Where the retry counts as the first factorization did, and either it has no suspect pivot or
  /// the two agree on the determinant within a factor of 2, the count stands on two pivot orders:
  /// the first factor is kept, as its solves are often the more accurate, and only the pivots
  /// within the rounding of their own sums in both stay in doubt. Determinants further apart show
  /// that pivots of both orders lost all their digits: beside near-copy rows both cancel alike and
  /// can miscount alike, so the first factor's suspect pivots stay in doubt. Otherwise one count is
  /// wrong, and the retry is kept if fewer of its pivots are suspect, which then stay in doubt. A
  /// count of equilibration that the matching contradicts stays in doubt even where none of its
  /// pivots is suspect: the late fronts where it meets the weak rows admit rounding beside much
  /// growth. The matching pairs those rows off. Whether the retry was kept.
  ///
  /// The retry only counts at first, beside the first factor, and keeps no columns: it is made
  /// again where it is kept, once the first has given its storage back, so that two factors never
  /// live at once. Where equilibration's trial counted on past its budget, that count is the
  /// retry's, and it is not made twice.
  Result<bool> retry_doubtful_pivots(const CscMatrix& matrix, const Mc64Matching* matching,
                                     const PivotDoubt& first) {
    const ScalingRequest request{numeric_->scaling_outcome.matched ? ScalingStrategy::InfNorm
                                                                   : ScalingStrategy::Mc64Symmetric,
                                 {},
                                 matching};
    std::optional<DoubtVerdict>& verdict = known_.doubt_verdict;
    if (verdict && verdict->judged(digest_of(matrix), *numeric_)) {
      doubtful_pivots_ = verdict->doubtful;
      if (!verdict->retry_kept) return false;
      return remake(matrix, request);
    }
    verdict.reset();
    auto retry = std::make_unique<NumericFactor>();
    std::optional<PivotDoubt> second;
    if (trial_count_ && request.strategy == ScalingStrategy::InfNorm) {
      second = trial_count_->doubt;
      retry->statistics.inertia = trial_count_->inertia;
      retry->scale = trial_count_->scale;
    } else {
      second = count_pivots(matrix, request, *retry);
      if (!second) return false;
      second = with_root_forced(*second, *retry);
    }
    verdict = DoubtVerdict{.values = digest_of(matrix),
                           .inertia = numeric_->statistics.inertia,
                           .matched = numeric_->scaling_outcome.matched};
    if (retry->statistics.inertia == numeric_->statistics.inertia) {
      const double apart =
          std::abs(log_determinant(first, *numeric_) - log_determinant(*second, *retry));
      const bool confirmed = second->suspect == 0 || apart <= std::numbers::ln2;
      doubtful_pivots_ =
          confirmed ? std::min(first.within_rounding, second->within_rounding) : first.suspect;
      // The determinants leave zero pivots out, and beside them rounding may have made a zero
      // eigenvalue a pivot of its own size in both orders, which then agree by chance: only the
      // pivots in doubt that are zeros stand confirmed there.
      if (confirmed && second->suspect > 0 && numeric_->statistics.inertia.zero > 0) {
        doubtful_pivots_ = std::max(doubtful_pivots_, first.suspect - first.rounded_zeros);
      }
    } else {
      verdict->retry_kept = second->suspect < first.suspect;
      const bool matched = verdict->retry_kept != numeric_->scaling_outcome.matched;
      doubtful_pivots_ = verdict->retry_kept ? second->suspect : first.suspect;
      if (!matched) doubtful_pivots_ = std::max<std::size_t>(doubtful_pivots_, 1);
    }
    verdict->doubtful = doubtful_pivots_;
    if (!verdict->retry_kept) return false;
    if (!known_.plan) {
      numeric_ = std::move(retry);
      return true;
    }
    retry.reset();
    return remake(matrix, request);
  }

  /// ln |det A| as `factor`, whose pivots in doubt `doubt` counted, finds it.
  static double log_determinant(const PivotDoubt& doubt, const NumericFactor& factor) {
    double scaling = 0.0;
    for (const double s : factor.scale) scaling += std::log(s);
    return doubt.log_magnitude - 2.0 * scaling;
  }

  /// Makes the retry again, as the factor to keep, once the first has given its storage back.
  Result<bool> remake(const CscMatrix& matrix, const ScalingRequest& request) {
    numeric_ = std::make_unique<NumericFactor>();
    if (auto made = run_driver(matrix, request, *numeric_); !made) {
      return failure(std::move(made.error()));
    }
    return true;
  }

  /// The pivots in doubt of a factorization, which keeps the columns of `factor` only on the dense
  /// path.
  std::optional<PivotDoubt> count_pivots(const CscMatrix& matrix, const ScalingRequest& request,
                                         NumericFactor& factor) {
    if (known_.plan) {
      auto counted = drivers_.count_pivots(matrix, *known_.plan, request, factor);
      return counted ? std::optional(*counted) : std::nullopt;
    }
    if (!drivers_.dense_fast_factor(matrix, request, factor)) return std::nullopt;
    return factor.doubtful_pivots();
  }

  /// Zero pivots may be an artefact of the scaling; the retry is kept if it has fewer. Whether it
  /// was kept.
  bool retry_with_matching(const CscMatrix& matrix, const Mc64Matching* matching) {
    auto retry = std::make_unique<NumericFactor>();
    const bool helped =
        run_driver(matrix, {ScalingStrategy::Mc64Symmetric, {}, matching}, *retry) &&
        retry->statistics.inertia.zero < numeric_->statistics.inertia.zero;
    known_.scaling.record_retry(helped);
    if (helped) numeric_ = std::move(retry);
    return helped;
  }

  /// Delays can show at once that equilibration did not suit these values; the retry is kept if
  /// it did better.
  Result<void> retry_after_delays(const CscMatrix& matrix, ScalingRequest request,
                                  const ScalingRequest& first) {
    request.matching = first.matching;
    if (request.strategy == ScalingStrategy::Mc64Symmetric) {
      return retry_for_fewer_entries(matrix, request, first);
    }
    auto retry = std::make_unique<NumericFactor>();
    const bool helped = run_driver(matrix, request, *retry) &&
                        ScalingMemory::retry_helped(request, *numeric_, *retry);
    known_.scaling.record_retry_after_delays(request, helped);
    if (!helped) return {};
    keep_equilibration_count();
    numeric_ = std::move(retry);
    return {};
  }

  /// A retry for the size of the factor is judged by its entries alone, so the first factor gives
  /// its storage back before it, and is made again only where the retry has not done better.
  Result<void> retry_for_fewer_entries(const CscMatrix& matrix, const ScalingRequest& request,
                                       const ScalingRequest& first) {
    const std::size_t first_entries = numeric_->statistics.factor_nnz;
    numeric_ = std::make_unique<NumericFactor>();
    const bool helped =
        run_driver(matrix, request, *numeric_) && numeric_->statistics.factor_nnz < first_entries;
    known_.scaling.record_retry_after_delays(request, helped);
    if (helped) return {};
    numeric_ = std::make_unique<NumericFactor>();
    if (auto again = run_driver(matrix, first, *numeric_); !again) {
      if (!trial_stopped(again.error())) return again;
      return equilibration_after_trial(matrix);
    }
    return {};
  }

  Result<void> run_driver(const CscMatrix& matrix, const ScalingRequest& scaling,
                          NumericFactor& factor) {
    if (!known_.plan) return drivers_.dense_fast_factor(matrix, scaling, factor);
    return drivers_.multifrontal(matrix, *known_.plan, scaling, factor);
  }

  /// Where the pattern invites compression, a front over its capacity stops the factorization
  /// under cascade-break: paired columns may spare it the delays.
  [[nodiscard]] bool stopped_for_compression(const OrvexError& error) const {
    return known_.plan && known_.plan->stops_over_capacity &&
           std::holds_alternative<DelayBudgetExceeded>(error);
  }

  Result<void> factor_with_compression(const CscMatrix& matrix) {
    known_.compress_latch = true;
    known_.plan.reset();
    known_.accuracy_verdict.reset();
    return factor_as_learnt(matrix);
  }

  [[nodiscard]] bool may_compress() const {
    if (!known_.plan || known_.plan->symbolic.compressed) return false;
    return !settings_.symbolic_params.compress && settings_.pivot_ratio_limit;
  }

  /// Paired rows need fewer delays, where many columns are nearly empty.
  [[nodiscard]] bool compression_may_help() const {
    return may_compress() && invites_compression(*known_.pattern);
  }

  [[nodiscard]] bool pivots_ask_for_compression() const {
    if (!may_compress()) return false;
    const PivotExtremes& pivots = numeric_->statistics.pivots;
    const double ratio = pivots.min > 0.0 ? pivots.max / pivots.min : 0.0;
    return ratio > *settings_.pivot_ratio_limit && invites_compression(*known_.pattern);
  }

  LdltSettings settings_;
  Drivers drivers_;
  FactorSolver solver_;
  PatternMemory known_;
  std::unique_ptr<NumericFactor> numeric_;  ///< Kept for its storage even without `has_factor_`.
  bool has_factor_ = false;
  bool symbolic_reused_ = false;
  std::size_t doubtful_pivots_ = 0;
  /// The solves go without refinement, and the factor may leave them fewer than half of the digits.
  bool inaccurate_solves_ = false;
  /// The digest of the values of this call, once it is asked for.
  std::optional<std::uint64_t> values_;
  /// Whether these values are to be factored again, with the analysis that they chose.
  bool analysed_again_ = false;
  /// The order of the pairs that the latest analysis of this call's values left for the plain
  /// order, and the matching that the factorization had of it: where the pivots then ask for
  /// compression, the analysis that pairs the columns finds both here.
  std::optional<PairedOrder> pairs_of_call_;
  /// What equilibration's trial counted of these values, where it went on past its budget, or what
  /// it counted in full before a retry after its delays replaced it.
  struct TrialCount {
    Inertia inertia;
    std::vector<double> scale;
    PivotDoubt doubt;
  };
  std::optional<TrialCount> trial_count_;
};

LdltSolver::LdltSolver(LdltSettings settings)
    : state_(std::make_unique<State>(std::move(settings))) {}
LdltSolver::LdltSolver(LdltSolver&&) noexcept = default;
LdltSolver& LdltSolver::operator=(LdltSolver&&) noexcept = default;
LdltSolver::~LdltSolver() = default;

FactorStatus LdltSolver::factor(const CscMatrix& matrix, std::optional<Inertia> expected) {
  Result<void> outcome = check_finite(matrix.values());
  if (outcome) outcome = state_->factor(matrix);
  if (!outcome) return FatalError{std::move(outcome.error())};

  const NumericFactor& numeric = *state_->numeric();
  if (numeric.scaling_outcome.kind == ScalingOutcome::Kind::Unmatched) return Singular{};
  const Inertia& actual = numeric.statistics.inertia;
  if (expected && *expected != actual) return WrongInertia{actual, *expected};
  return Success{};
}

void LdltSolver::discard_factor() { state_->discard_factor(); }

void LdltSolver::expect_unrefined_solves(bool unrefined) {
  state_->expect_unrefined_solves(unrefined);
}

std::optional<FactorSummary> LdltSolver::factor_summary() const {
  if (state_->numeric() == nullptr) return std::nullopt;
  return state_->summary();
}

std::optional<Inertia> LdltSolver::inertia() const {
  const NumericFactor* numeric = state_->numeric();
  if (numeric == nullptr) return std::nullopt;
  return numeric->statistics.inertia;
}

std::optional<PivotExtremes> LdltSolver::pivot_extremes() const {
  const NumericFactor* numeric = state_->numeric();
  if (numeric == nullptr || numeric->n() == 0) return std::nullopt;
  return numeric->statistics.pivots;
}

std::optional<double> LdltSolver::min_pivot() const {
  const std::optional<PivotExtremes> extremes = pivot_extremes();
  if (!extremes) return std::nullopt;
  return extremes->min;
}

std::optional<FactorTriplets> LdltSolver::export_factor(bool include_values) const {
  const NumericFactor* numeric = state_->numeric();
  if (numeric == nullptr) return std::nullopt;
  return numeric->triplets(include_values);
}

Result<void> LdltSolver::solve(std::span<double> rhs) { return solve_many(rhs, 1); }

Result<void> LdltSolver::solve_many(std::span<double> rhs, std::size_t nrhs) {
  return state_->solve(nullptr, rhs, nrhs);
}

Result<void> LdltSolver::solve_refined(const CscMatrix& matrix, std::span<double> rhs) {
  return solve_many_refined(matrix, rhs, 1);
}

Result<void> LdltSolver::solve_many_refined(const CscMatrix& matrix, std::span<double> rhs,
                                            std::size_t nrhs) {
  return state_->solve(&matrix, rhs, nrhs);
}

}  // namespace orvex
