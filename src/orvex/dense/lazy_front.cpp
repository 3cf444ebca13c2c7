#include "orvex/dense/lazy_front.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvex {
namespace {

/// The panel is applied to the whole front once it has this many steps.
constexpr Index kPanelDepth = 64;
/// That is checked once per strip, and a 2×2 pivot may reach into the next strip.
constexpr Index kPanelCapacity = kPanelDepth + kStrip + 1;

/// Calls `visit(entry, column)` on the entries of row i from column j up to the diagonal. Each
/// lies in a cache line of its own, at strides that the processor does not foresee, so the walk
/// fetches the lines of the entries ahead of it.
template <class Visit>
void walk_row(DenseFront front, Index i, Index j, const Visit& visit) {
  constexpr Index kAhead = 16;
  DenseFront::RowWalk ahead = front.row_from(i, j);
  for (Index t = 0; t < kAhead && ahead.column < i; ++t, ahead.advance()) {
    __builtin_prefetch(ahead.entry);
  }
  for (auto at = front.row_from(i, j); at.column < i; at.advance()) {
    if (ahead.column < i) {
      __builtin_prefetch(ahead.entry);
      ahead.advance();
    }
    visit(*at.entry, at.column);
  }
}

}  // namespace

LazyFront::LazyFront(DenseFront front, Index most_pivots, bool use_fma, const UpdatePolicy& policy,
                     FrontScratch& scratch)
    : front_(front),
      policy_(policy),
      update_(use_fma ? policy.kernels->fused : policy.kernels->rounded),
      interchanges_(scratch.interchanges) {
  const std::size_t rows = padded(front.n);
  panel_.depth = std::min(most_pivots, kPanelCapacity);
  // Besides L and W: a row, the room of two more rows for the counters and the flags, and the
  // largest magnitudes of each step.
  panel_.l = scratch.buffer.room_for<double>((2 * panel_.depth + 3) * rows + 2 * panel_.depth);
  panel_.w = panel_.l + panel_.depth * rows;
  row_copy_ = panel_.w + panel_.depth * rows;
  current_through_ = reinterpret_cast<Index*>(row_copy_ + rows);
  panel_.opens_pair = reinterpret_cast<std::uint8_t*>(row_copy_ + 2 * rows);
  largest_l_ = row_copy_ + 3 * rows;
  largest_w_ = largest_l_ + panel_.depth;
  std::fill_n(current_through_, rows, 0);
}

/// Brings the eight columns around the head up to date together, so that each of them has at most a
/// few steps left to receive on its own.
void LazyFront::enter_strip() {
  strip_end_ = strip_start(head_) + kStrip;
  if (pending_steps() == 0) return;
  settle_strip(strip_start(head_));
  if (pending_steps() >= kPanelDepth) apply_panel_beyond_strip();
}

void LazyFront::write_unwritten() {
  if (unwritten_ >= front_.n) return;
  std::fill(front_.storage_of(unwritten_), front_.storage_of(front_.n), 0.0);
  unwritten_ = front_.n;
}

void LazyFront::update_strip(Index top) {
  const Range columns{std::max(top, head_), std::min(top + kStrip, front_.n)};
  if (columns.size() <= 0) return;
  reach_strip(top);
  const Range steps = missing_steps(static_cast<Index>(
      std::min_element(current_through_ + columns.begin, current_through_ + columns.end) -
      current_through_));
  if (steps.size() > 0) {
    update_.block(front_, panel_, columns, {top, padded(front_.n)}, steps);
    last_line_updated_ = std::max(last_line_updated_, columns.end - 1);
  }
}

/// Makes the lines of a strip current. Those before it must be.
void LazyFront::settle_strip(Index top) {
  update_strip(top);
  std::fill_n(current_through_ + top, kStrip, steps_);
  std::fill_n(panel_.w + panel_.offset(top), pending_steps() * kStrip, 0.0);
}

void LazyFront::add_columns(DenseFront source, Range columns, Index skip) {
  const Index start = head_ + skip;
  // The sums must be formed with the updated values, or they would round differently.
  if (columns.begin == 0) {
    for (Index top = strip_start(head_); top < start + columns.end; top += kStrip) {
      settle_strip(top);
    }
  }
  for (Index j = columns.begin; j < columns.end; ++j) {
    const Index q = start + j;
    if (missing_steps(q).size() > 0) {
      update_.column(front_, panel_, q, missing_steps(q));
      clear_steps(panel_.w, q);
    }
    const double* addend = source.column(j);
    double* sum = front_.column(q) + start;
    for (Index i = j; i < source.n; ++i) sum[i] += addend[i];
  }
}

void LazyFront::apply_panel_beyond_strip() {
  if (strip_end_ < front_.n && pending_steps() > 0) {
    write_unwritten();
    update_trailing_columns(front_, panel_, strip_end_, pending_steps(), update_, policy_);
  }
  panel_start_ = steps_;
  steps_measured_ = 0;
}

void LazyFront::clear_steps(double* operand, Index q) const {
  double* row = operand + panel_.offset(q);
  for (Index t = 0, steps = pending_steps(); t < steps; ++t) row[t * kStrip] = 0.0;
}

/// Clears the operands of a current line, so that no later update reaches it a second time.
void LazyFront::detach(Index q) {
  clear_steps(panel_.l, q);
  clear_steps(panel_.w, q);
}

void LazyFront::update_row(Index q) {
  // The entry in the head's column is current already.
  const Range columns{head_ + 1, q};
  if (columns.size() <= 0) return;
  const Range strips{strip_start(columns.begin), padded(columns.end)};
  std::fill_n(row_copy_ + strips.begin, kStrip, 0.0);
  std::fill_n(row_copy_ + strips.end - kStrip, kStrip, 0.0);
  walk_row(front_, q, columns.begin, [&](double entry, Index j) { row_copy_[j] = entry; });
  update_.row(row_copy_, panel_, q, strips, missing_steps(q));
  walk_row(front_, q, columns.begin, [&](double& entry, Index j) { entry = row_copy_[j]; });
}

void LazyFront::make_current(Index q) {
  if (missing_steps(q).size() > 0) open_line(q);
}

/// Makes the lines of a strip past the head's strip current together: its rows in the columns
/// between, then its columns. Each entry receives the steps that it would receive line by line, in
/// the same order, so the values are the same.
void LazyFront::open_strip(Index top) {
  reach_strip(top);
  const Range lines{top, std::min(top + kStrip, front_.n)};
  const Index oldest =
      *std::min_element(current_through_ + lines.begin, current_through_ + lines.end);
  const Range steps{std::max(oldest - panel_start_, 0), pending_steps()};
  if (steps.size() <= 0) return;
  // As in `update_row`, the head's column is current already.
  if (top > head_ + 1) update_.block(front_, panel_, {head_ + 1, top}, {top, top + kStrip}, steps);
  update_.block(front_, panel_, lines, {top, padded(front_.n)}, steps);
  for (Index q = lines.begin; q < lines.end; ++q) {
    detach(q);
    current_through_[q] = steps_;
  }
  last_line_updated_ = std::max(last_line_updated_, lines.end - 1);
}

double LazyFront::open_line(Index q) {
  reach_line(q);
  if (shortcuts_lines() && q >= strip_end_ && q < candidates_end_) open_strip(strip_start(q));
  const Range steps = missing_steps(q);
  if (steps.size() > 0) {
    update_row(q);
    last_line_updated_ = std::max(last_line_updated_, q);
  }
  double largest = update_.column(front_, panel_, q, steps);
  if (steps.size() > 0) detach(q);
  current_through_[q] = steps_;
  walk_row(front_, q, head_,
           [&](double entry, Index) { largest = std::max(largest, std::abs(entry)); });
  return largest;
}

/// Finds the largest magnitudes of L and W in the steps that have none yet, over the rows from the
/// head on. Detaching lines only lowers them, so they stay bounds until the panel is applied.
void LazyFront::measure_steps() {
  const Index first = strip_start(head_);
  for (Index t = steps_measured_; t < pending_steps(); ++t) {
    double largest_l = 0.0;
    double largest_w = 0.0;
    for (Index top = first; top < front_.n; top += kStrip) {
      const std::size_t at = panel_.offset(top) + t * kStrip;
      // The rows of the head's strip before it hold what earlier steps left.
      const Index last = std::min(kStrip, front_.n - top);
      for (Index i = top < head_ ? head_ - top : 0; i < last; ++i) {
        largest_l = std::max(largest_l, std::abs(panel_.l[at + i]));
        largest_w = std::max(largest_w, std::abs(panel_.w[at + i]));
      }
    }
    largest_l_[t] = largest_l;
    largest_w_[t] = largest_w;
  }
  steps_measured_ = std::max(steps_measured_, pending_steps());
}

double LazyFront::bound_on_line(Index q) {
  const Range steps = missing_steps(q);
  if (steps.size() == 0 || q >= unwritten_) return open_line(q);
  double stored = policy_.kernels->largest_magnitude(front_, q, q + 1);
  walk_row(front_, q, head_,
           [&](double entry, Index) { stored = std::max(stored, std::abs(entry)); });
  measure_steps();
  // Each pending step changes an entry of the column by at most l·|w| and one of the row by at
  // most |l|·w, with l and w the step's largest magnitudes.
  const double* l = panel_.l + panel_.offset(q);
  const double* w = panel_.w + panel_.offset(q);
  double column = 0.0;
  double row = 0.0;
  for (Index t = steps.begin; t < steps.end; ++t) {
    column += largest_l_[t] * std::abs(w[t * kStrip]);
    row += std::abs(l[t * kStrip]) * largest_w_[t];
  }
  // The margin covers the rounding of the updates and of this sum, which is far smaller.
  constexpr double kMargin = 1.0 + 1e-10;
  return (stored + std::max(column, row)) * kMargin;
}

LazyFront::Peak LazyFront::peak(Index q) {
  const double magnitude = open_line(q);
  return {magnitude, find_in_line(q, magnitude)};
}

Index LazyFront::find_in_line(Index q, double magnitude) const {
  for (auto at = front_.row_from(q, head_); at.column < q; at.advance()) {
    if (std::abs(*at.entry) == magnitude) return at.column;
  }
  const double* column = front_.column(q);
  for (Index i = q + 1; i < front_.n; ++i) {
    if (std::abs(column[i]) == magnitude) return i;
  }
  return q;
}

double LazyFront::largest_outside_block(Index q, Index partner) const {
  const Index last = std::max(q, partner);
  double largest = policy_.kernels->largest_magnitude(front_, q, last + 1);
  for (Index i = head_; i < last; ++i) {
    if (i != q && i != partner) largest = std::max(largest, std::abs(front_.symmetric(i, q)));
  }
  return largest;
}

void LazyFront::swap(Index p, Index q) {
  if (p == q) return;
  if (p > q) std::swap(p, q);
  for (const Index line : {p, q}) {
    make_current(line);
    detach(line);
  }
  double* first = front_.column(p);
  double* second = front_.column(q);
  std::swap(first[p], second[q]);
  for (Index j = head_; j < p; ++j) std::swap(front_(p, j), front_(q, j));
  walk_row(front_, q, p + 1, [&](double& entry, Index j) { std::swap(first[j], entry); });
  std::swap_ranges(first + q + 1, first + front_.n, second + q + 1);
  std::swap(labels_[in_stage(p)], labels_[in_stage(q)]);
  if (head_ > stage_start_) interchanges_.push_back({in_stage(head_), in_stage(p), in_stage(q)});
}

void LazyFront::take_in_lines(Index count) {
  write_unwritten();
  const Index first = head_ - count;
  for (Index q = first; q < head_; ++q) {
    std::fill(front_.column(q) + q, front_.column(q) + padded(front_.n), 0.0);
    detach(q);
    current_through_[q] = steps_;
  }
  head_ = first;
  // The strip of the new head is entered afresh, and settled then.
  strip_end_ = strip_start(head_);
}

void LazyFront::eliminate_zero_column() {
  const Index j = in_stage(head_);
  factor_.d()[j] = front_(head_, head_);
  factor_.subdiag()[j] = 0.0;
  std::fill_n(factor_.below_diagonal(j), remaining() - 1, 0.0);
  ++head_;
}

double LazyFront::eliminate_2x2(const PivotBlock& pivot) {
  const Index k = in_stage(head_);
  const Index step = pending_steps();
  panel_.opens_pair[step] = 1;
  factor_.d()[k] = pivot.a;
  factor_.d()[k + 1] = pivot.c;
  factor_.subdiag()[k] = pivot.b;
  factor_.subdiag()[k + 1] = 0.0;
  const double largest =
      policy_.kernels->eliminate_2x2(front_, head_, panel_, step, factor_.below_diagonal(k), pivot);
  head_ += 2;
  steps_ += 2;
  return largest;
}

/// Column by column, since a row of L is scattered over as many cache lines as it has entries.
void LazyFront::interchange_rows_of_l() const {
  auto next = interchanges_.begin();
  for (Index j = 0; next != interchanges_.end(); ++j) {
    double* column = factor_.column(j);
    for (auto it = next; it != interchanges_.end(); ++it) std::swap(column[it->p], column[it->q]);
    while (next != interchanges_.end() && next->eliminated <= j + 1) ++next;
  }
}

FrontFactor LazyFront::end_stage() {
  interchange_rows_of_l();
  factor_.nelim = in_stage(head_);
  return factor_;
}

void LazyFront::finish() {
  write_unwritten();
  strip_end_ = strip_start(head_) + kStrip;
  update_strip(strip_start(head_));
  apply_panel_beyond_strip();
}

}  // namespace orvex
