#include "orvex/dense/factor_front.h"

#include <algorithm>
#include <cmath>

#include "base/check.h"
#include "base/format.h"
#include "orvex/dense/rook_search.h"

namespace orvex {
namespace {

/// With fewer candidates left the columns are taken one by one.
constexpr Index kNarrowestPanel = 8;
/// So are those of a fully summed front of exactly this order.
constexpr Index kUnblockedOrder = 32;

constexpr double kLargeMultiplier = 1e6;

/// The test of a 1×1 pivot whose column has the largest other magnitude λ.
bool passes_threshold(double pivot, double lambda, const PivotSettings& settings) {
  return std::abs(pivot) > std::max(settings.pivot_floor, settings.pivtol * lambda);
}

void count_by_sign(double pivot, PivotCounts& counts) {
  const Index positive = pivot > 0.0 ? 1 : 0;
  counts.inertia.positive += positive;
  counts.inertia.negative += 1 - positive;
}

void count_1x1(double pivot, double lambda, PivotCounts& counts) {
  count_by_sign(pivot, counts);
  counts.pivots_modified |= lambda > kLargeMultiplier * std::abs(pivot);
}

/// The pivoting rules. Throughout, k is the head, λ the largest magnitude below it, found in row r,
/// and σ the largest off-diagonal magnitude of line r.
class Pivoting {
 public:
  Pivoting(LazyFront& front, const FrontTask& task, const PivotSettings& settings)
      : front_(front),
        end_(front.head() + static_cast<Index>(task.candidates.size()) - task.deferred),
        settings_(settings),
        may_delay_(task.may_delay),
        uses_panels_(settings.panel_width >= 2 &&
                     !(front.remaining() == kUnblockedOrder && end_ - head() == kUnblockedOrder)) {}

  PivotCounts run() {
    while (head() < end_) {
      if (uses_panels_ && end_ - head() >= kNarrowestPanel) {
        factor_panel(head() + std::min(end_ - head(), settings_.panel_width));
      } else {
        column_step(front_.open_head());
      }
    }
    return counts_;
  }

 private:
  /// The verdict of the Bunch–Kaufman tests on a head with |fₖₖ| < α·λ.
  struct Choice {
    enum class Kind { Head, Other, PairWithOther, PairWithNext };

    Kind kind;
    Index r;
    double sigma;
  };

  [[nodiscard]] Index head() const { return front_.head(); }
  [[nodiscard]] double& head_pivot() const { return front_(head(), head()); }

  [[nodiscard]] bool head_dominates(double lambda) const {
    return std::abs(head_pivot()) >= settings_.bk_alpha * lambda;
  }

  [[nodiscard]] bool head_passes_threshold(double lambda) const {
    return passes_threshold(head_pivot(), lambda, settings_);
  }

  /// Takes the simple pivots up to `stop`, without rook search. The first column that needs more
  /// gets a full column step and ends the panel.
  void factor_panel(Index stop) {
    const Index start = head();
    while (head() < stop) {
      const double lambda = front_.open_head();
      if (lambda == 0.0) {
        pass_zero_column();
      } else if (head_dominates(lambda)) {
        if (!take_head(lambda)) return;
      } else if (head() + 1 >= stop) {
        return column_step(lambda);
      } else {
        const Choice choice = choose(lambda);
        const bool simple = choice.kind == Choice::Kind::PairWithOther &&
                            (choice.r == head() + 1 || head() == start);
        if (!simple) return carry_out(choice, lambda);
        front_.swap(head() + 1, choice.r);
        if (!take_pair()) return column_step(lambda);
      }
    }
  }

  /// Eliminates one pivot or delays the head.
  void column_step(double lambda) {
    if (end_ - head() == 1) {
      take_head(lambda);
    } else if (lambda == 0.0) {
      pass_zero_column();
    } else if (head_dominates(lambda)) {
      take_head_or_rook(lambda);
    } else {
      carry_out(choose(lambda), lambda);
    }
  }

  Choice choose(double lambda) {
    const Index k = head();
    const Index r = front_.find_in_line(k, lambda);
    const bool r_is_candidate = r < end_;
    if (!r_is_candidate && front_(k + 1, k) == 0.0) return {Choice::Kind::Head, r, 0.0};

    const double alpha = settings_.bk_alpha;
    // A row that cannot be a pivot enters only the test of the head, through σ. After delays that
    // test mostly fails by far, which a bound on σ shows without bringing the row up to date.
    if (!r_is_candidate && front_.shortcuts_lines() &&
        std::abs(head_pivot()) * front_.bound_on_line(r) < lambda * (alpha * lambda)) {
      return {Choice::Kind::PairWithNext, r, 0.0};
    }
    const double sigma = front_.open_line(r);
    if (r_is_candidate && std::abs(front_(r, r)) >= alpha * sigma) {
      return {Choice::Kind::Other, r, sigma};
    }
    if (std::abs(head_pivot()) * sigma >= lambda * (alpha * lambda)) {
      return {Choice::Kind::Head, r, sigma};
    }
    return {r_is_candidate ? Choice::Kind::PairWithOther : Choice::Kind::PairWithNext, r, sigma};
  }

  void carry_out(const Choice& choice, double lambda) {
    switch (choice.kind) {
      case Choice::Kind::Head:
        return take_head_or_rook(lambda);
      case Choice::Kind::Other:
        front_.swap(head(), choice.r);
        return take_head_or_rook(choice.sigma);
      case Choice::Kind::PairWithOther:
        front_.swap(head() + 1, choice.r);
        break;
      case Choice::Kind::PairWithNext:
        front_.open_line(head() + 1);
        break;
    }
    if (take_pair()) return;
    if (may_delay_) return delay_head();
    counts_.pivots_modified |= head_block().is_singular();
    take_head_or_rook(lambda);
  }

  [[nodiscard]] PivotBlock head_block() const {
    const Index k = head();
    return {front_(k, k), front_(k + 1, k), front_(k + 1, k + 1)};
  }

  /// Eliminates the head and the next column together, if that is stable.
  bool take_pair() {
    const Index k = head();
    if (const auto shift = head_block().static_shift(settings_.static_delta)) {
      front_(k, k) += *shift;
      front_(k + 1, k + 1) += *shift;
      count_perturbation();
    }
    const PivotBlock block = head_block();
    if (!block.is_stable(settings_.pivtol, front_.largest_outside_block(k, k + 1),
                         front_.largest_outside_block(k + 1, k))) {
      return false;
    }
    eliminate_pair(block);
    return true;
  }

  void take_head_or_rook(double lambda) {
    if (head_passes_threshold(lambda) || !take_rook_pivot()) take_head(lambda);
  }

  bool take_rook_pivot() {
    if (!(settings_.pivtol > 0.0)) return false;
    const std::optional<RookPivot> pivot = rook_search(front_, end_, settings_);
    if (!pivot) return false;
    ++counts_.rook_rescues;
    const Index k = head();
    front_.swap(k, pivot->first);
    if (pivot->second == kNone) {
      eliminate_head(front_.open_line(k));
    } else {
      front_.swap(k + 1, pivot->second == k ? pivot->first : pivot->second);
      eliminate_pair(head_block());
    }
    return true;
  }

  /// Settles the head as a 1×1 pivot. Returns false if it was delayed instead.
  bool take_head(double lambda) {
    if (!raise_static_pivot() && !head_passes_threshold(lambda)) {
      if (may_delay_) {
        delay_head();
        return false;
      }
      counts_.pivots_modified = true;
      // A zero is counted as one, which no sign can spoil; a pivot taken with its sign untested,
      // or lifted to the floor, is forced. So is a pivot counted as zero that was not, or whose
      // column was not: the count leaves out a sign that rounding may hide.
      if (!(std::abs(head_pivot()) > settings_.zero_tol) && !force_zero_pivot()) {
        ++counts_.inertia.zero;
        if (head_pivot() != 0.0 || lambda != 0.0) ++counts_.forced;
        head_pivot() = 0.0;
        front_.eliminate_zero_column();
        return true;
      }
      ++counts_.forced;
    }
    eliminate_head(lambda);
    return true;
  }

  /// A head with nothing below it is never delayed, since no later update could change it.
  void pass_zero_column() {
    const double size = std::abs(head_pivot());
    if (raise_static_pivot()) {
      count_by_sign(head_pivot(), counts_);
    } else if (size <= settings_.zero_tol && !force_zero_pivot()) {
      counts_.pivots_modified = true;
      ++counts_.inertia.zero;
      if (size != 0.0) ++counts_.forced;
    } else {
      if (size <= settings_.zero_tol) ++counts_.forced;  // It has been lifted to the floor.
      counts_.pivots_modified |= !forces_zero_pivots() && size <= settings_.pivot_floor;
      count_by_sign(head_pivot(), counts_);
    }
    front_.eliminate_zero_column();
  }

  [[nodiscard]] bool forces_zero_pivots() const {
    return settings_.zero_pivot_policy == ZeroPivotPolicy::ForceToFloor;
  }

  bool force_zero_pivot() {
    if (forces_zero_pivots()) raise_head_to(settings_.zero_pivot_floor);
    return forces_zero_pivots();
  }

  bool raise_static_pivot() {
    const bool too_small = std::abs(head_pivot()) < settings_.static_delta;
    if (too_small) raise_head_to(settings_.static_delta);
    return too_small;
  }

  void raise_head_to(double floor) {
    double& pivot = head_pivot();
    const double size = std::max(floor, std::abs(pivot));
    pivot = pivot < 0.0 ? -size : size;
    count_perturbation();
  }

  void count_perturbation() {
    counts_.pivots_modified = true;
    ++counts_.n_perturbed;
  }

  void eliminate_head(double lambda) {
    count_1x1(head_pivot(), lambda, counts_);
    front_.eliminate_1x1();
  }

  void eliminate_pair(const PivotBlock& block) {
    counts_.inertia += block.inertia();
    counts_.pivots_modified |= front_.eliminate_2x2(block) > kLargeMultiplier;
  }

  void delay_head() {
    front_.delay_head(--end_);
    front_.expect_delays(end_);
  }

  LazyFront& front_;
  Index end_;  ///< The candidates from here on have been delayed.
  const PivotSettings& settings_;
  bool may_delay_;
  bool uses_panels_;
  PivotCounts counts_;
};

/// Moves the first `deferred` of the candidates behind the others, in the fewest interchanges:
/// the order among the deferred ones does not matter.
void put_deferred_last(LazyFront& front, Index candidates, Index deferred) {
  const Index head = front.head();
  const Index others = candidates - deferred;
  const Index offset = std::max(deferred, others);
  for (Index i = 0; i < std::min(deferred, others); ++i) front.swap(head + i, head + offset + i);
}

/// Moves the first `carried` of the candidates behind the others, keeping the order within each.
void put_carried_last(LazyFront& front, Index candidates, Index carried) {
  const auto reverse = [&](Index first, Index last) {
    while (first + 1 < last) front.swap(first++, --last);
  };
  const Index head = front.head();
  reverse(head, head + carried);
  reverse(head + carried, head + candidates);
  reverse(head, head + candidates);
}

}  // namespace

FactoredFront factor_front(LazyFront& front, const FrontTask& task, const PivotSettings& settings) {
  if (std::ssize(task.candidates) > front.remaining()) {
    base::fail(base::format("ncol {} > nrow {}", task.candidates.size(), front.remaining()));
  }
  base::check(task.deferred == 0 || task.may_delay, "only a front that may delay defers columns");
  front.begin_stage(task.candidates, task.factor_storage);
  if (task.deferred > 0) {
    put_deferred_last(front, static_cast<Index>(task.candidates.size()), task.deferred);
  } else if (task.carried > 0) {
    put_carried_last(front, static_cast<Index>(task.candidates.size()), task.carried);
  }
  if (task.delayed_in > 0) front.expect_delays(front.head() + std::ssize(task.candidates));
  const PivotCounts counts = Pivoting(front, task, settings).run();
  return {front.end_stage(), counts};
}

std::optional<FactoredFront> factor_lone_column(std::span<const double> column,
                                                double* factor_storage,
                                                const PivotSettings& settings) {
  const double pivot = column.front();
  const std::span<const double> below = column.subspan(1);
  double lambda = 0.0;
  for (const double entry : below) lambda = std::max(lambda, std::abs(entry));
  if (std::abs(pivot) < settings.static_delta || !passes_threshold(pivot, lambda, settings)) {
    return std::nullopt;
  }
  FactoredFront done{.factor = {factor_storage, static_cast<Index>(column.size()), 1, 1}};
  count_1x1(pivot, lambda, done.counts);
  done.factor.d()[0] = pivot;
  done.factor.subdiag()[0] = 0.0;
  const double inverse = 1.0 / pivot;
  std::transform(below.begin(), below.end(), done.factor.below_diagonal(0),
                 [inverse](double entry) { return entry * inverse; });
  return done;
}

}  // namespace orvex
