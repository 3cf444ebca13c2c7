#pragma once

#include <algorithm>
#include <span>
#include <vector>

#include "orvex/dense/aligned_buffer.h"
#include "orvex/dense/kernels.h"
#include "orvex/dense/trailing_update.h"

namespace orvex {

/// Storage that one thread reuses from front to front.
struct FrontScratch {
  /// Rows p and q changed places when `eliminated` columns of L had been written.
  struct Interchange {
    Index eliminated;
    Index p;
    Index q;
  };

  AlignedBuffer buffer;
  std::vector<Interchange> interchanges;
};

/// A front under elimination that looks as if every pivot updated all of it at once, and gives the
/// same values, but does nearly all of the work in deep matrix products.
///
/// Eliminated columns collect in a packed panel, and the true F is the stored one minus L·Wᵀ. A
/// pivot test that reads a "line" (row and column q) brings only that line up to date, and clears
/// row q of L and W so that the identity keeps holding. Interchanges and delays therefore never
/// cut a panel short.
///
/// Nor does the end of a supernode: where a parent's front is just the contribution block of its
/// child, the parent is eliminated as a further "stage" of the same front.
class LazyFront {
 public:
  /// The largest magnitude off the diagonal of a line and the first index that attains it.
  struct Peak {
    double magnitude;
    Index index;
  };

  /// At most `most_pivots` will be eliminated, over all stages.
  LazyFront(DenseFront front, Index most_pivots, bool use_fma, const UpdatePolicy& policy,
            FrontScratch& scratch);

  /// The position of the next pivot.
  [[nodiscard]] Index head() const { return head_; }

  /// The number of rows from the head on.
  [[nodiscard]] Index remaining() const { return front_.n - head_; }

  /// Adds some columns of a front of order `remaining() − skip` to the current values of this one,
  /// in its trailing rows and columns: the first `skip` rows from the head receive nothing.
  void add_columns(DenseFront source, Range columns, Index skip = 0);

  /// Takes the columns from `column` on, a strip's start past the candidates, as zeros that are
  /// not yet written: they are written the first time that the elimination looks at them.
  void leave_unwritten_from(Index column) { unwritten_ = column; }

  /// Whether the columns left unwritten are still so: then their current values are −L·Wᵀ, of
  /// the pending steps alone.
  [[nodiscard]] bool untouched_beyond_candidates() const { return unwritten_ < front_.n; }

  /// The last line that some step was applied to, or −1.
  [[nodiscard]] Index last_line_updated() const { return last_line_updated_; }

  /// The steps not yet applied to all of the front, with their packed columns of L and W = L·D.
  [[nodiscard]] const PackedPanel& panel() const { return panel_; }
  [[nodiscard]] Index pending_steps() const { return steps_ - panel_start_; }

  /// Starts a stage whose candidates are the rows from the head on, one per label. The labels
  /// follow the interchanges, and L and D are written to `factor_storage`.
  void begin_stage(std::span<Index> labels, double* factor_storage) {
    labels_ = labels;
    factor_ = {factor_storage, remaining(), static_cast<Index>(labels.size())};
    stage_start_ = head_;
    candidates_end_ = 0;
    interchanges_.clear();
  }

  FrontFactor end_stage();

  /// Entry (i, j) with i ≥ j, which is current if line i or j is.
  [[nodiscard]] double& operator()(Index i, Index j) const { return front_(i, j); }

  /// Starts every pivot step: makes the head's line current and returns its largest magnitude off
  /// the diagonal. Like all maxima here it ignores NaN.
  double open_head() {
    const Index k = head();
    if (k >= strip_end_) enter_strip();
    const double largest = update_.column(front_, panel_, k, missing_steps(k));
    current_through_[k] = steps_;
    return largest;
  }

  /// Makes line q current and returns its largest magnitude off the diagonal.
  double open_line(Index q);

  /// A bound on what `open_line` would return, found without bringing line q up to date. NaN is
  /// ignored, as it is there.
  double bound_on_line(Index q);

  /// Whether pivots of this stage have been delayed, or were delayed by the children, so that lines
  /// are opened by strips and may be bounded instead.
  [[nodiscard]] bool shortcuts_lines() const {
    return candidates_end_ > 0 && policy_.blocked_lines;
  }

  /// Makes line q current and returns its peak.
  Peak peak(Index q);

  /// The first index in the current line q whose entry has this magnitude, or q if there is none.
  [[nodiscard]] Index find_in_line(Index q, double magnitude) const;

  /// The largest magnitude in the current line q outside the 2×2 block on q and `partner`.
  [[nodiscard]] double largest_outside_block(Index q, Index partner) const;

  /// Interchanges two candidates symmetrically, which makes both lines current.
  void swap(Index p, Index q);

  /// Once pivots delay, the tests open line after line of the candidates before `end`: the delayed
  /// heads change places with them from the end of the candidates on. From now on, such a line is
  /// opened with the rest of its strip, as one block, so that the strip's lines read the pending
  /// steps once between them.
  void expect_delays(Index end) { candidates_end_ = end; }

  /// Gives the last `count` eliminated rows and columns, which the factor holds by now, back to the
  /// front as lines of zeros just before the head, which moves to the first of them. Delayed
  /// columns that join the front between two stages are written there. It takes no step of the
  /// panel.
  void take_in_lines(Index count);

  /// The storage, for writing the values of lines that `take_in_lines` has given back.
  [[nodiscard]] DenseFront storage() const { return front_; }

  /// Puts the head aside at the given position, which may be its own.
  void delay_head(Index position) {
    if (position == head()) detach(position);
    swap(head(), position);
  }

  /// Eliminates the head as a 1×1 pivot.
  void eliminate_1x1() {
    const double pivot = front_(head(), head());
    const Index j = in_stage(head_);
    panel_.opens_pair[pending_steps()] = 0;
    factor_.d()[j] = pivot;
    factor_.subdiag()[j] = 0.0;
    policy_.kernels->eliminate_1x1(front_, head_, panel_, pending_steps(),
                                   factor_.below_diagonal(j), pivot,
                                   pivot != 0.0 ? 1.0 / pivot : 1.0);
    ++head_;
    ++steps_;
  }

  /// Passes the head as a 1×1 pivot whose column of L is zero. It updates nothing, so it takes no
  /// step of the panel; in a front of low rank most pivots are of this kind.
  void eliminate_zero_column();

  /// Eliminates the head and the current line after it. Returns their largest magnitude in L.
  double eliminate_2x2(const PivotBlock& pivot);

  /// Leaves the Schur complement in the rows and columns that were not eliminated.
  void finish();

 private:
  /// The steps of the panel that line q has not received.
  [[nodiscard]] Range missing_steps(Index q) const {
    return {std::max(current_through_[q] - panel_start_, 0), pending_steps()};
  }

  /// The place of a row in the current stage.
  [[nodiscard]] Index in_stage(Index q) const { return q - stage_start_; }

  /// Writes the zeros of the unwritten columns before a line or a strip of columns that reaches
  /// them is read.
  void reach_line(Index q) {
    if (q >= unwritten_) write_unwritten();
  }
  void reach_strip(Index top) {
    if (top + kStrip > unwritten_) write_unwritten();
  }
  void write_unwritten();
  void enter_strip();
  void open_strip(Index top);
  void measure_steps();
  void update_strip(Index top);
  void settle_strip(Index top);
  void clear_steps(double* operand, Index q) const;
  void apply_panel_beyond_strip();
  void make_current(Index q);
  void update_row(Index q);
  void detach(Index q);
  void interchange_rows_of_l() const;

  DenseFront front_;
  const UpdatePolicy& policy_;
  const Kernels::Updates& update_;
  Index head_ = 0;

  // The current stage.
  Index stage_start_ = 0;
  FrontFactor factor_;
  std::span<Index> labels_;
  std::vector<FrontScratch::Interchange>& interchanges_;

  PackedPanel panel_;
  double* row_copy_;
  Index steps_ = 0;             ///< The number of columns of L that have gone into panels.
  Index* current_through_;      ///< Per line: it has received at least this many steps.
  Index panel_start_ = 0;       ///< The steps before this one have been applied everywhere.
  Index strip_end_ = 0;         ///< The end of the strip of columns that was last entered.
  Index unwritten_ = front_.n;  ///< The columns from here on are zeros, not yet written.
  Index candidates_end_ = 0;    ///< The candidates whose lines are opened by strips end here.
  double* largest_l_;           ///< Per step: a bound on the magnitudes of L from the head on.
  double* largest_w_;           ///< The same for W.
  Index steps_measured_ = 0;    ///< The pending steps that have their bounds.
  Index last_line_updated_ = -1;
};

}  // namespace orvex
