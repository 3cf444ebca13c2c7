#include "orvex/numeric/drivers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numeric>

#include "base/format.h"
#include "orvex/numeric/scaling_memory.h"
#include "orvex/numeric/supernode_factorizer.h"
#include "orvex/scaling/equilibration.h"

namespace orvex {
namespace {

constexpr Index kAlwaysDenseOrder = 16;
constexpr Index kLargestDenseOrder = 128;
/// Up to that order a matrix counts as dense if it stores a quarter of its lower triangle.
constexpr Index kDenseShareDivisor = 4;

/// The switches on the trailing update are not looked up for fronts that have next to none.
constexpr Index kSmallestSwitchedFront = 32;

/// What gathering as made must divide the blocks of a subtree by, in parallel.
constexpr double kParallelGatheringSaving = 4.0;

/// Address space set aside for delayed columns, in the factor and in the stack of blocks;
/// untouched, it costs no memory.
constexpr double kFactorHeadroom = 1.25;

constexpr auto kIdentity = [] {
  std::array<Index, kLargestDenseOrder> identity{};
  std::iota(identity.begin(), identity.end(), 0);
  return identity;
}();

/// The settings with their absolute thresholds fitted to a scaled matrix of this norm and order.
PivotSettings effective_pivoting(const LdltSettings& settings, double norm, Index n) {
  PivotSettings pivoting = settings.pivoting;
  const double delta = norm * settings.static_pivot.value_or(0.0);
  if (std::isfinite(delta) && delta > 0.0) pivoting.static_delta = delta;
  const double rounding_level = norm * (std::sqrt(static_cast<double>(n)) * base::kEpsilon);
  pivoting.pivot_floor = std::max(pivoting.pivot_floor, rounding_level);
  return pivoting;
}

UpdatePolicy update_policy(Index largest_front, bool in_thread_pool) {
  if (largest_front < kSmallestSwitchedFront) return {};
  return UpdatePolicy::from_environment(in_thread_pool);
}

Result<void> multifrontal_parallel(const SupernodeFactorizer& factorizer, const TaskTree& tasks,
                                   std::span<Worker> workers) {
  std::mutex outcome_mutex;
  Result<void> outcome;
  tasks.run(workers.size(), [&](std::span<const Range> runs, std::size_t runner) {
    for (const Range supernodes : runs) {
      if (auto done = factorizer.factor_supernodes(supernodes, workers[runner]); !done) {
        const std::lock_guard lock(outcome_mutex);
        if (outcome) outcome = std::move(done);
        return false;
      }
      factorizer.end_range(workers[runner]);
    }
    return true;
  });
  return outcome;
}

}  // namespace

FactorPlan::FactorPlan(SymbolicFactor analysis, const LdltSettings& settings)
    : symbolic(std::move(analysis)) {
  double flops = 0.0;
  for (const Supernode& node : symbolic.supernodes) {
    flops += static_cast<double>(node.ncols) * node.nrow * node.nrow;
    factor_bytes += Worker::bytes_needed(node.nrow, node.ncols);
    const auto ncols = static_cast<std::size_t>(node.ncols);
    factor_nnz += static_cast<std::size_t>(node.outer_rows()) * ncols + ncols * (ncols + 1) / 2;
    largest_front = std::max(largest_front, node.nrow);
  }
  const bool parallel = settings.parallel && flops >= static_cast<double>(settings.min_par_flops) &&
                        base::available_threads() > 1;
  // A front that gathers as made keeps its children in its own task unless much work lies beneath
  // them, so in parallel it must save much to be worth the threads that it may idle.
  gathering = plan_gathering(symbolic, parallel ? kParallelGatheringSaving : 1.0);
  if (parallel) tasks.emplace(symbolic.supernodes, gathering.of, base::available_threads());
  delay_room.assign(symbolic.supernodes.size(), 0);
}

void FactorPlan::remember_delays(const NumericFactor& factor) {
  for (std::size_t s = 0; s < delay_room.size(); ++s) {
    delay_room[s] = factor.supernodes[s].front.ncand - symbolic.supernodes[s].ncols;
  }
}

bool takes_dense_path(const CscMatrix& matrix) {
  const Index n = matrix.n();
  if (n == 0 || n > kLargestDenseOrder) return false;
  return n <= kAlwaysDenseOrder || kDenseShareDivisor * matrix.nnz() >= n * (n + 1) / 2;
}

/// Fills in the scaling of a factor whose `perm` is set, and derives the pivot settings from it.
Result<PivotSettings> Drivers::scale(const CscMatrix& matrix, const ScalingRequest& scaling,
                                     NumericFactor& factor) {
  auto outcome = compute_scaling(matrix, scaling, workspace_.scale, workspace_.scaling_scratch);
  if (!outcome) return failure(std::move(outcome.error()));
  if (settings_.warn_partial_singular && outcome->kind == ScalingOutcome::Kind::Unmatched) {
    base::print_error(
        "warning: MC64 matching left {} of {} variables unmatched; scaling is identity on those "
        "rows/columns\n",
        outcome->unmatched, matrix.n());
  }
  factor.scaling_outcome = *outcome;
  factor.zero_tol = settings_.pivoting.zero_tol;
  factor.scale.resize(matrix.n());
  for (Index k = 0; k < matrix.n(); ++k) factor.scale[k] = workspace_.scale[factor.perm[k]];
  const double norm = scaled_inf_norm(matrix, workspace_.scale, workspace_.scaling_scratch);
  return effective_pivoting(settings_, norm, matrix.n());
}

Result<void> Drivers::dense_fast_factor(const CscMatrix& matrix, ScalingRequest scaling,
                                        NumericFactor& factor) {
  base::check(takes_dense_path(matrix), "the matrix does not suit the dense path");
  const Index n = matrix.n();
  if (scaling.strategy == ScalingStrategy::Auto) scaling.strategy = ScalingStrategy::InfNorm;
  factor.doubtful.reset();
  factor.counts_only = false;
  factor.perm = std::span(kIdentity).first(n);
  Result<PivotSettings> pivoting = scale(matrix, scaling, factor);
  if (!pivoting) return failure(std::move(pivoting.error()));

  factor.storage.reset(Worker::bytes_needed(n, n));
  workspace_.begin(factor, 1, n);
  Worker& worker = workspace_.workers.front();
  const DenseFront image = workspace_.acquire_front(n, worker);
  std::fill_n(image.data, DenseFront::storage(n), 0.0);
  matrix.for_each_entry([&](Index i, Index j, double value) {
    image(i, j) = value * factor.scale[j] * factor.scale[i];
  });

  const UpdatePolicy policy = update_policy(n, false);
  LazyFront front(image, n, pivoting->use_fma, policy, worker.scratch);
  const FrontTask task = worker.new_task(n, n, false);
  std::copy(factor.perm.begin(), factor.perm.end(), task.candidates.begin());
  const FactoredFront done = factor_front(front, task, *pivoting);
  worker.statistics.root_forced += static_cast<std::size_t>(done.counts.forced);
  factor.supernodes.assign(1, worker.keep(task, done, 0, {}));
  workspace_.end(factor);
  return {};
}

Result<void> Drivers::multifrontal(const CscMatrix& matrix, const FactorPlan& plan,
                                   const ScalingRequest& scaling, NumericFactor& factor) {
  return run_multifrontal(matrix, plan, scaling, factor, false);
}

Result<PivotDoubt> Drivers::count_pivots(const CscMatrix& matrix, const FactorPlan& plan,
                                         const ScalingRequest& scaling, NumericFactor& factor) {
  if (auto factored = run_multifrontal(matrix, plan, scaling, factor, true); !factored) {
    return failure(std::move(factored.error()));
  }
  return *factor.doubtful;
}

Result<void> Drivers::run_multifrontal(const CscMatrix& matrix, const FactorPlan& plan,
                                       const ScalingRequest& scaling, NumericFactor& factor,
                                       bool counts_only) {
  factor.doubtful.reset();
  factor.counts_only = counts_only;
  factor.perm = plan.symbolic.perm;
  Result<PivotSettings> pivoting = scale(matrix, scaling, factor);
  if (!pivoting) return failure(std::move(pivoting.error()));

  const auto count = static_cast<Index>(plan.symbolic.supernodes.size());
  factor.supernodes.resize(count);
  factor.storage.reset(counts_only ? 0
                                   : static_cast<std::size_t>(kFactorHeadroom * plan.factor_bytes));
  // On one thread the pivots in doubt are counted as the fronts are made, while their columns are
  // in the cache; threads would add up the rounding of shared rows in an order of their own, so
  // a factorization for the counts alone runs on one, and others count afterwards. Only a solver
  // that retries them asks for the count.
  const bool parallel = plan.tasks && !counts_only;
  std::optional<RoundingDoubt> doubt;
  if (!parallel && (counts_only || settings_.retry_doubtful_pivots))
    doubt.emplace(matrix.n(), factor.scale);
  RoundingDoubt* const counting = doubt ? &*doubt : nullptr;
  workspace_.blocks.assign(count, {});
  workspace_.open_fronts.assign(count, {});
  workspace_.open_delayed.assign(count, 0);
  workspace_.delayed_only.resize(count);
  const ScalingOutcome& chosen = factor.scaling_outcome;
  // A trial that its delays stop is followed by the matching, whose pivots in doubt may ask for
  // the count of this very factorization. Where the pivots in doubt are counted as the fronts are
  // made, a trial stopped near its end goes on for its counts alone, for at most its budget again,
  // so that its work serves that count rather than being done twice.
  const std::size_t budget = ScalingMemory::trial_entries(matrix, plan.factor_nnz);
  const bool counts_on = counting != nullptr && chosen.on_trial && !chosen.watched;
  const DelayPlan delays{
      .room = plan.delay_room,
      .stops_over_capacity = plan.stops_over_capacity && scaling.most_entries == 0,
      .most_entries = chosen.on_trial ? budget : scaling.most_entries,
      .counted_beyond = counts_on ? budget : 0,
      .most_climbing = chosen.watched ? budget : 0,
      .most_front_entries = scaling.most_front_entries};
  const auto stack_size = static_cast<std::size_t>(kFactorHeadroom * plan.gathering.stack_size);
  Result<void> outcome;
  std::optional<DelayBudgetExceeded> passed;
  if (parallel) {
    if (!pool_) pool_.emplace();
    const std::size_t runners = std::min<std::size_t>(pool_->threads(), plan.tasks->width());
    workspace_.begin(factor, runners, plan.largest_front, stack_size);
    const std::span<const Index> sharing = plan.tasks->fronts_sharing_children();
    if (!sharing.empty()) turns_.reset(plan.symbolic.supernodes, sharing, runners);
    const SupernodeFactorizer factorizer(
        matrix, plan.symbolic, plan.gathering.of, delays, settings_, *pivoting,
        update_policy(plan.largest_front, true), workspace_, factor,
        sharing.empty() ? nullptr : &turns_, nullptr, true);
    pool_->run(
        [&] { outcome = multifrontal_parallel(factorizer, *plan.tasks, workspace_.workers); });
  } else {
    workspace_.begin(factor, 1, plan.largest_front, stack_size);
    const SupernodeFactorizer factorizer(matrix, plan.symbolic, plan.gathering.of, delays,
                                         settings_, *pivoting,
                                         update_policy(plan.largest_front, false), workspace_,
                                         factor, nullptr, counting, !counts_only);
    outcome = factorizer.factor_supernodes({0, count}, workspace_.workers.front());
    if (outcome) passed = factorizer.passed_budget();
  }
  workspace_.end(factor);
  if (outcome && doubt) {
    PivotDoubt doubtful;
    for (const Worker& worker : workspace_.workers) doubtful += worker.doubtful;
    factor.doubtful = doubtful;
  }
  if (passed) {
    factor.counts_only = true;
    return failure(*passed);
  }
  return outcome;
}

}  // namespace orvex
