#include "orvex/scaling/scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/extrema.h"
#include "base/format.h"
#include "orvex/scaling/dominance.h"
#include "orvex/scaling/equilibration.h"

namespace orvex {
namespace {

using Fallback = ScalingOutcome::Fallback;

constexpr double kArrowDiagonalShare = 0.3;
constexpr Index kArrowColumnLength = 33;

/// Below this order a matching costs little, and a few weak diagonals delayed to the root are
/// where a small factorization loses its inertia.
constexpr Index kSmallOrder = 128;
/// The zero diagonal of a KKT matrix's constraint rows is often this share, and equilibration then
/// seldom delays much; more weak diagonals than that call for the matching at once.
constexpr double kWeakDiagonalShare = 0.5;
/// Where equilibration has delayed much in the pattern before, fewer suffice. A choice made for the
/// weak diagonals of earlier values is revisited once their share has moved as far.
constexpr double kWeakDiagonalShareAfterDelays = kWeakDiagonalShare - kWeakShareMove;

constexpr double kSmallFactorSpread = 1e3;
constexpr double kUnusableFactorSpread = 0x1p52;
constexpr double kWideDiagonalSpread = 1e6;
constexpr double kGoodDominance = 1e6;
constexpr double kTolerableDominanceLoss = 1e5;

/// The range of some magnitudes, leaving out zeros and NaNs.
class Spread {
 public:
  void add(double value) {
    if (value == 0.0) return;
    min_ = base::min_ignoring_nan(min_, std::abs(value));
    max_ = base::max_ignoring_nan(max_, std::abs(value));
  }

  /// Largest over smallest; ∞ if there is no finite magnitude.
  [[nodiscard]] double ratio() const { return std::isfinite(min_) ? max_ / min_ : base::kInfinity; }

 private:
  double min_ = base::kInfinity;
  double max_ = 0.0;
};

double factor_spread(std::span<const double> scale) {
  Spread spread;
  for (const double factor : scale) spread.add(factor);
  return spread.ratio();
}

double diagonal_spread(const CscMatrix& matrix) {
  Spread spread;
  matrix.for_each_entry([&](Index i, Index j, double value) {
    if (i == j) spread.add(value);
  });
  return spread.ratio();
}

/// The factors of a matching of these values: kept ones where they still suit them, which saves
/// the matching.
ScalingOutcome mc64_scaling(const CscMatrix& matrix, const ScalingRequest& request,
                            std::vector<double>& scale, ScalingScratch& scratch) {
  const KeptScaling* kept = request.kept;
  if (kept != nullptr && std::ssize(kept->scale) == matrix.n() &&
      kept->baseline.holds_for(matrix, kept->scale)) {
    scale.assign(kept->scale.begin(), kept->scale.end());
    return {.matched = true, .kept = true};
  }
  // Kept factors come from a complete matching alone, which the same values would find again.
  if (kept != nullptr && request.kept_from_these_values && std::ssize(kept->scale) == matrix.n()) {
    scale.assign(kept->scale.begin(), kept->scale.end());
    return {.matched = true};
  }
  // The matching's searches need more room than equilibration's list of entries, which they can
  // take over.
  scratch.release_entries();
  ScalingOutcome outcome = request.matching != nullptr
                               ? mc64_symmetric_scale(*request.matching, scale)
                               : mc64_symmetric_scale(mc64_matching(matrix), scale);
  outcome.matched = true;
  return outcome;
}

/// What speaks against the matching's factors, if anything.
std::optional<Fallback> objection_to_matching(const CscMatrix& matrix,
                                              std::span<const double> matched,
                                              std::span<const double> equilibrated,
                                              bool weak_diagonals, bool after_delays) {
  // Under equilibration weak diagonals are delayed in numbers, which the matching pairs off; there
  // its factors are worth any spread that the numbers can hold.
  const double usable_spread =
      weak_diagonals ? std::numeric_limits<double>::max() : kUnusableFactorSpread;
  if (!(factor_spread(matched) <= usable_spread)) return Fallback::UnusableFactors;
  // Once equilibration has delayed half of the columns of a matrix of the pattern, the delays
  // speak louder than the dominance, which weak rows lack under any scaling.
  if (weak_diagonals && after_delays) return std::nullopt;
  if (diagonal_spread(matrix) >= kWideDiagonalSpread) return std::nullopt;
  const double dominance = dominance_ratio(matrix, matched);
  if (dominance <= kGoodDominance) return std::nullopt;
  const double rival = dominance_ratio(matrix, equilibrated);
  if (rival > 0.0 && dominance / rival <= kTolerableDominanceLoss) return std::nullopt;
  return Fallback::NoGainInDominance;
}

/// Many decoupled diagonal rows and at least one long column: the arrow shape of KKT systems.
bool has_arrow_shape(const CscMatrix& matrix) {
  const Index n = matrix.n();
  if (n < kArrowColumnLength) return false;
  const std::span<const Index> starts = matrix.col_ptr();
  const double* values = matrix.values().data();
  Index diagonal_only = 0;
  std::ptrdiff_t longest = 0;
  for (Index j = 0; j < n; ++j) {
    const Index first = starts[j];
    const auto nonzeros = std::count_if(values + first, values + starts[j + 1],
                                        [](double value) { return value != 0.0; });
    if (nonzeros == 1 && matrix.row_idx()[first] == j && values[first] != 0.0) ++diagonal_only;
    longest = std::max(longest, nonzeros);
  }
  return static_cast<double>(diagonal_only) / n >= kArrowDiagonalShare &&
         longest >= kArrowColumnLength;
}

/// The share of rows of S·A·S with a zero diagonal or one that is tiny beside the largest entry of
/// the row. Under equilibration the measure depends neither on the units of the matrix nor on any
/// symmetric scaling of it.
double weak_share(const CscMatrix& matrix, std::span<const double> equilibrated) {
  const Index n = matrix.n();
  if (n == 0) return 0.0;
  std::vector<double> diagonal(n, 0.0);
  std::vector<double> largest(n, 0.0);
  matrix.for_each_entry([&](Index i, Index j, double value) {
    const double magnitude = std::abs(equilibrated[i] * value * equilibrated[j]);
    if (i == j) {
      diagonal[j] = magnitude;
      return;
    }
    largest[i] = base::max_ignoring_nan(largest[i], magnitude);
    largest[j] = base::max_ignoring_nan(largest[j], magnitude);
  });
  Index weak = 0;
  for (Index j = 0; j < n; ++j) weak += diagonal[j] <= kWeakDiagonal * largest[j] ? 1 : 0;
  return static_cast<double>(weak) / n;
}

/// The matching for weak diagonals or an arrow, unless objections speak against it.
ScalingOutcome matching_for_weak_diagonals(const CscMatrix& matrix, const ScalingRequest& request,
                                           std::vector<double>& scale, ScalingScratch& scratch,
                                           bool weak_diagonals, double share) {
  // Equilibration factors of small spread suit an arrow well, and where equilibration has not
  // delayed much yet, weak diagonals too; where every barrier entry is tiny, they spread least.
  // Delays overrule the objections only where the weak rows alone would call for the matching.
  const bool after_delays = request.delays_overrule && share >= kWeakDiagonalShare;
  // Where the weak diagonals alone call for the matching, equilibration is only on trial: its
  // delays, and not the objections, show whether it suits them.
  const bool on_trial = weak_diagonals && share >= kWeakDiagonalShare;
  if (!(weak_diagonals && after_delays) && factor_spread(scale) < kSmallFactorSpread) {
    return {.kind = ScalingOutcome::Kind::FellBack,
            .fallback = Fallback::SmallSpread,
            .weak_diagonals = weak_diagonals,
            .on_trial = on_trial};
  }
  std::vector<double>& matched = scratch.per_row;
  ScalingOutcome outcome = mc64_scaling(matrix, request, matched, scratch);
  // Kept factors passed these objections on the values they came from, and suit these.
  if (!outcome.kept) {
    if (const auto objection =
            objection_to_matching(matrix, matched, scale, weak_diagonals, after_delays)) {
      return {.kind = ScalingOutcome::Kind::FellBack,
              .fallback = *objection,
              .weak_diagonals = weak_diagonals,
              .on_trial = on_trial};
    }
  }
  scale.swap(matched);
  outcome.weak_diagonals = weak_diagonals;
  return outcome;
}

/// Equilibration that `Auto` chose, and did not put on trial, is watched for delays that climb: few
/// weak diagonals say little of how far their columns go, and a chain of fronts that tests and
/// fails them again in each costs more than the matching would.
ScalingOutcome watched(ScalingOutcome outcome) {
  outcome.watched = !outcome.matched && !outcome.on_trial;
  return outcome;
}

double weak_threshold(const CscMatrix& matrix, bool delayed_before) {
  const bool fewer = delayed_before || matrix.n() < kSmallOrder;
  return fewer ? kWeakDiagonalShareAfterDelays : kWeakDiagonalShare;
}

/// Where the weak diagonals chose the scaling of an earlier matrix of the pattern, that choice is
/// revisited only once their share has crossed the threshold and moved far from where the choice
/// was made. Near the threshold a choice that flipped with every few rows would change the pivots
/// from one matrix to the next for nothing.
ScalingOutcome kept_or_revisited(const CscMatrix& matrix, const ScalingRequest& request,
                                 std::vector<double>& scale, ScalingScratch& scratch,
                                 double share) {
  const WeakChoice& earlier = *request.weak_choice;
  const bool across = (share >= weak_threshold(matrix, request.delayed_before)) != earlier.matching;
  const bool revisit = across && std::abs(share - earlier.share) >= kWeakShareMove;
  ScalingOutcome outcome;
  if (earlier.matching == revisit) {
    outcome = {};
  } else if (revisit) {
    outcome = matching_for_weak_diagonals(matrix, request, scale, scratch, true, share);
  } else {
    std::vector<double>& matched = scratch.per_row;
    outcome = mc64_scaling(matrix, request, matched, scratch);
    scale.swap(matched);
    outcome.weak_diagonals = true;
  }
  outcome.weak_share = share;
  return watched(outcome);
}

ScalingOutcome automatic_scaling(const CscMatrix& matrix, const ScalingRequest& request,
                                 std::vector<double>& scale, ScalingScratch& scratch) {
  infnorm_equilibrate(matrix, scale, scratch);
  const double share = weak_share(matrix, scale);
  if (request.weak_choice) return kept_or_revisited(matrix, request, scale, scratch, share);
  const bool arrow = has_arrow_shape(matrix);
  ScalingOutcome outcome;
  if (request.arrows_only && !arrow) return outcome;
  const bool weak_diagonals = share >= weak_threshold(matrix, request.delayed_before);
  if (weak_diagonals || arrow) {
    outcome = matching_for_weak_diagonals(matrix, request, scale, scratch, weak_diagonals, share);
  }
  outcome.weak_share = share;
  return watched(outcome);
}

}  // namespace

bool auto_prefers_mc64(const CscMatrix& matrix, bool delayed_before) {
  if (has_arrow_shape(matrix)) return true;
  std::vector<double> scale;
  ScalingScratch scratch;
  infnorm_equilibrate(matrix, scale, scratch);
  return weak_share(matrix, scale) >= weak_threshold(matrix, delayed_before);
}

bool weak_after_delays(double share) { return share >= kWeakDiagonalShareAfterDelays; }

std::vector<bool> weak_rows(const CscMatrix& matrix) {
  std::vector<double> scale;
  ScalingScratch scratch;
  infnorm_equilibrate(matrix, scale, scratch);
  return pivot_view(matrix, scale).weak;
}

Result<ScalingOutcome> compute_scaling(const CscMatrix& matrix, const ScalingRequest& request,
                                       std::vector<double>& scale, ScalingScratch& scratch) {
  switch (request.strategy) {
    case ScalingStrategy::InfNorm:
      infnorm_equilibrate(matrix, scale, scratch);
      return ScalingOutcome{};
    case ScalingStrategy::Mc64Symmetric:
      return mc64_scaling(matrix, request, scale, scratch);
    case ScalingStrategy::Identity:
      scale.assign(matrix.n(), 1.0);
      return ScalingOutcome{ScalingOutcome::Kind::Identity};
    case ScalingStrategy::External:
      if (std::ssize(request.external) != matrix.n()) {
        return failure(
            InvalidInput{base::format("external scaling has length {} but matrix has n={}",
                                      request.external.size(), matrix.n())});
      }
      scale.assign(request.external.begin(), request.external.end());
      return ScalingOutcome{};
    case ScalingStrategy::Auto:
      return automatic_scaling(matrix, request, scale, scratch);
  }
  base::unreachable("unknown scaling strategy");
}

}  // namespace orvex
