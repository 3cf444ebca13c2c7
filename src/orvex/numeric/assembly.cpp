#include "orvex/numeric/assembly.h"

#include <algorithm>

#include "base/thread_pool.h"

namespace orvex {
namespace {

/// From this order on a front is assembled in blocks of columns, each of which stays in the cache.
constexpr Index kLargeFront = 256;
constexpr Index kBlockColumns = 32;
/// Every block visits every child, so blocks get wider for each this many children.
constexpr Index kChildrenPerWidth = 64;
/// Copying the largest child's block rather than adding it pays from this order on, in runs of at
/// least so many columns.
constexpr Index kLeastCopyingFront = 384;
constexpr Index kShortestCopiedRun = 16;

class Assembly {
 public:
  Assembly(const AssemblySources& sources, Index s, DenseFront front)
      : sources_(sources),
        structure_(sources.symbolic.fronts),
        node_(sources.symbolic.supernodes[s]),
        s_(s),
        front_(front),
        delayed_(front.n - node_.nrow) {}

  void gather_row_scale(std::vector<double>& scratch) {
    if (std::ssize(scratch) < node_.nrow) scratch.resize(node_.nrow);
    const double* scale = sources_.factor.scale.data();
    double* next = scratch.data();
    for (Index j = node_.first; j < node_.end(); ++j) *next++ = scale[j];
    for (const Index row : structure_.outer_rows(s_)) *next++ = scale[row];
    row_scale_ = scratch.data();
  }

  [[nodiscard]] Index block_width() const {
    Index count = 0;
    for ([[maybe_unused]] const Index child : children()) ++count;
    return kBlockColumns * (1 + count / kChildrenPerWidth);
  }

  /// Picks the child with the largest stored block, whose columns that nothing else reaches are
  /// then copied rather than added onto zeros: 0 + x and x + 0 are the same double, so the values
  /// do not change. `shared` gets a flag per column of the front that something else reaches.
  void plan_copies(std::vector<char>& shared) {
    Index largest = 0;
    for (const Index child : children()) {
      const auto order = static_cast<Index>(structure_.rows_in_parent(child).size());
      if (sources_.blocks[child].n > 0 && !eliminated_nothing(sources_, child) && order > largest) {
        largest = order;
        copied_child_ = child;
      }
    }
    if (copied_child_ == kNone) return;
    shared.assign(front_.n, 0);
    std::fill_n(shared.begin(), node_.ncols + delayed_, 1);
    for (const Index child : children()) {
      if (child == copied_child_ || eliminated_nothing(sources_, child)) continue;
      for (const Index row : structure_.rows_in_parent(child)) shared[place(row)] = 1;
    }
    // A short run of copied columns would cut the additions of the shared columns around it into
    // pieces that cost more than the copy saves, and so does a copy of fewer than half of them.
    Index copied = 0;
    for (Index j = 0; j < front_.n;) {
      Index end = j + 1;
      while (end < front_.n && shared[end] == shared[j]) ++end;
      if (shared[j] == 0 && end - j < kShortestCopiedRun) {
        std::fill(&shared[j], &shared[0] + end, 1);
      }
      if (shared[j] == 0) copied += end - j;
      j = end;
    }
    if (2 * copied < front_.n) {
      copied_child_ = kNone;
      return;
    }
    shared_ = shared.data();
  }

  /// Everything but the delayed columns' entries. Different ranges may be filled at the same time.
  void fill_columns(Range columns, Index omitted_child = kNone) const {
    if (shared_ == nullptr) {
      fill_entries(columns);
      for (const Index child : children()) {
        if (child != omitted_child) extend_add(child, sources_.blocks[child], columns);
      }
      return;
    }
    for_each_run(columns, [&](Range run, bool shared) {
      if (shared) {
        fill_entries(run);
      } else {
        copy_columns(run);
      }
    });
    // The other children reach only the shared columns, so each column still takes the blocks in
    // the children's order.
    for (const Index child : children()) {
      if (child != copied_child_) {
        extend_add(child, sources_.blocks[child], columns);
        continue;
      }
      for_each_run(columns, [&](Range run, bool shared) {
        if (shared) extend_add(child, sources_.blocks[child], run);
      });
    }
  }

  /// Calls `visit` on the runs of columns that are all shared or all copied, in order.
  template <class Visit>
  void for_each_run(Range columns, const Visit& visit) const {
    for (Index j = columns.begin; j < columns.end;) {
      const bool shared = shared_[j] != 0;
      Index end = j + 1;
      while (end < columns.end && (shared_[end] != 0) == shared) ++end;
      visit(Range{j, end}, shared);
      j = end;
    }
  }

  /// Outer columns that the copied child's block alone reaches, if any: its columns with zeros
  /// between its rows, and zeros elsewhere.
  void copy_columns(Range columns) const {
    const std::span<const Index> rows = structure_.rows_in_parent(copied_child_);
    const RowMap map{rows.data(), static_cast<Index>(rows.size()), node_.ncols, delayed_};
    const Range part = part_within(rows, columns);
    for (Index j = columns.begin, k = part.begin; j < columns.end; ++j) {
      if (k < part.end && map[k] == j) {
        ++k;
      } else {
        std::fill(front_.storage_of(j), front_.storage_of(j + 1), 0.0);
      }
    }
    sources_.kernels.copy_block(front_, sources_.blocks[copied_child_], map, part);
  }

  /// The matrix entries alone, on zeros.
  void fill_entries(Range columns) const {
    std::fill(front_.storage_of(columns.begin), front_.storage_of(columns.end), 0.0);
    for (Index j = columns.begin; j < std::min(columns.end, node_.ncols); ++j) {
      scatter_entries(j, front_.column(j));
    }
  }

  void scatter_entries(Index j, double* column) const {
    const double column_scale = row_scale_[j];
    for (const FrontStructure::Entry entry : structure_.entries(node_.first + j)) {
      column[place(entry.local_row)] =
          column_scale * (sources_.values[entry.source] * row_scale_[entry.local_row]);
    }
  }

  /// The outer columns to which the children, but for one, contribute.
  void list_touched_columns(Index omitted_child, std::vector<Index>& columns) const {
    columns.clear();
    for (const Index child : children()) {
      if (child == omitted_child) continue;
      for (const Index row : structure_.rows_in_parent(child)) {
        if (row >= node_.ncols) columns.push_back(row);
      }
    }
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  }

  /// A delayed column comes from a single child, so its entries are copied rather than added.
  void copy_delayed_columns() const {
    if (delayed_ == 0) return;
    Index target = node_.ncols;
    for (const Index child : children()) {
      target = copy_delayed_columns(child, sources_.blocks[child], target);
    }
  }

  /// Copies the columns that one child delayed to the front's columns from `target` on, and
  /// returns the column after them.
  Index copy_delayed_columns(Index child, DenseFront block, Index target) const {
    const std::span<const Index> rows = structure_.rows_in_parent(child);
    const Index end = block.n - static_cast<Index>(rows.size());
    const auto count = static_cast<Index>(sources_.factor.supernodes[child].delayed().size());
    const Index offset = target - (end - count);
    for (Index j = end - count; j < end; ++j) {
      const double* source = block.column(j);
      std::copy(source + j, source + end, front_.column(j + offset) + j + offset);
      for (Index i = 0; i < std::ssize(rows); ++i) {
        front_.symmetric(place(rows[i]), j + offset) = source[end + i];
      }
    }
    return target + count;
  }

  /// Adds the columns `part` of a child's block, which has no delayed columns.
  void extend_add_part(Index child, DenseFront block, Range part) const {
    const std::span<const Index> rows = structure_.rows_in_parent(child);
    const RowMap map{rows.data(), static_cast<Index>(rows.size()), node_.ncols, delayed_};
    sources_.kernels.extend_add(front_, block, map, part);
  }

  /// Adds the columns of a child's block, delayed ones aside, that fall into `columns`. A lone
  /// column, whose `block` is empty, has its block formed on the way.
  void extend_add(Index child, DenseFront block, Range columns) const {
    if (eliminated_nothing(sources_, child)) return;
    const std::span<const Index> rows = structure_.rows_in_parent(child);
    const RowMap map{rows.data(), static_cast<Index>(rows.size()), node_.ncols, delayed_};
    const Range part = part_within(rows, columns);
    if (block.n > 0) {
      sources_.kernels.extend_add(front_, block, map, part);
    } else {
      sources_.kernels.extend_add_rank_one(front_, sources_.factor.supernodes[child].front, map,
                                           part);
    }
  }

 private:
  [[nodiscard]] Children children() const { return {sources_.symbolic.supernodes, node_}; }

  /// The columns of a child's block, delayed ones aside, that fall into the columns of the front.
  [[nodiscard]] Range part_within(std::span<const Index> rows, Range columns) const {
    const auto count_before = [&](Index bound) {
      if (bound == 0) return Index{0};
      if (bound == front_.n) return static_cast<Index>(rows.size());
      const auto is_before = [&](Index local) { return place(local) < bound; };
      return static_cast<Index>(std::partition_point(rows.begin(), rows.end(), is_before) -
                                rows.begin());
    };
    return {count_before(columns.begin), count_before(columns.end)};
  }

  /// The row of the front that a local row of the analysis becomes once delayed columns are in.
  [[nodiscard]] Index place(Index local) const {
    return RowMap{.gap_start = node_.ncols, .gap = delayed_}.past_gap(local);
  }

  const AssemblySources& sources_;
  const FrontStructure& structure_;
  const Supernode node_;
  Index s_;
  DenseFront front_;
  Index delayed_;
  const double* row_scale_ = nullptr;  ///< By local row of the analysis.
  Index copied_child_ = kNone;
  const char* shared_ = nullptr;  ///< Per column, whether it is filled by adding onto zeros.
};

/// Calls `fill` on ranges of columns that together cover the front, each of which stays in the
/// cache; with `parallel`, at the same time.
template <class Fill>
void fill_in_blocks(DenseFront front, Index width, bool parallel, const Fill& fill) {
  if (front.n < kLargeFront) return fill(Range{0, front.n});
  const std::size_t blocks = (front.n + width - 1) / width;
  const auto fill_block = [&](std::size_t block) {
    const Index begin = static_cast<Index>(block) * width;
    fill(Range{begin, std::min(begin + width, front.n)});
  };
  if (parallel) {
    base::parallel_for(blocks, fill_block);
  } else {
    for (std::size_t block = 0; block < blocks; ++block) fill_block(block);
  }
}

}  // namespace

bool eliminated_nothing(const AssemblySources& sources, Index s) {
  return sources.factor.supernodes[s].front.nelim == 0 &&
         sources.symbolic.supernodes[s].first_child == kNone;
}

void assemble_front(const AssemblySources& sources, Index s, DenseFront front, bool parallel,
                    Worker& worker) {
  Assembly assembly(sources, s, front);
  assembly.gather_row_scale(worker.row_scale);
  if (front.n >= kLeastCopyingFront) assembly.plan_copies(worker.shared_columns);
  fill_in_blocks(front, assembly.block_width(), parallel,
                 [&](Range columns) { assembly.fill_columns(columns); });
  assembly.copy_delayed_columns();
}

void assemble_entries(const AssemblySources& sources, Index s, DenseFront front, bool parallel,
                      Worker& worker) {
  Assembly assembly(sources, s, front);
  assembly.gather_row_scale(worker.row_scale);
  fill_in_blocks(front, kBlockColumns, parallel,
                 [&](Range columns) { assembly.fill_entries(columns); });
}

void add_child_block(const AssemblySources& sources, Index child, DenseFront block,
                     DenseFront front, Index delayed_before, bool parallel) {
  const Index s = sources.symbolic.supernodes[child].parent;
  const Assembly assembly(sources, s, front);
  fill_in_blocks(front, kBlockColumns, parallel,
                 [&](Range columns) { assembly.extend_add(child, block, columns); });
  if (block.n > 0) {
    assembly.copy_delayed_columns(child, block,
                                  sources.symbolic.supernodes[s].ncols + delayed_before);
  }
}

void assemble_leaf_columns(const AssemblySources& sources, Index s, DenseFront front, Index columns,
                           Worker& worker) {
  Assembly assembly(sources, s, front);
  assembly.gather_row_scale(worker.row_scale);
  assembly.fill_entries({0, columns});
}

void add_child_columns(const AssemblySources& sources, Index child, DenseFront block,
                       DenseFront front, Range part) {
  const Assembly assembly(sources, sources.symbolic.supernodes[child].parent, front);
  assembly.extend_add_part(child, block, part);
}

std::span<const double> assemble_lone_column(const AssemblySources& sources, Index s,
                                             Worker& worker) {
  const Index nrow = sources.symbolic.supernodes[s].nrow;
  if (std::ssize(worker.lone_column) < nrow) worker.lone_column.resize(nrow);
  Assembly assembly(sources, s, {.n = nrow});
  assembly.gather_row_scale(worker.row_scale);
  // Without children every row stems from an entry, and only the diagonal one can be missing.
  worker.lone_column.front() = 0.0;
  assembly.scatter_entries(0, worker.lone_column.data());
  return std::span(worker.lone_column).first(nrow);
}

void assemble_in_place(const AssemblySources& sources, Index s, LazyFront& front, DenseFront spare,
                       Index delayed, Worker& worker) {
  const Index last_child = s - 1;
  Assembly assembly(sources, s, spare);
  assembly.gather_row_scale(worker.row_scale);
  assembly.list_touched_columns(last_child, worker.touched_columns);
  const auto add = [&](Range columns) {
    assembly.fill_columns(columns, last_child);
    front.add_columns(spare, columns, delayed);
  };
  add({0, sources.symbolic.supernodes[s].ncols});
  for (const Index j : worker.touched_columns) add({j, j + 1});
  // The columns that the other children delayed go to the lines of zeros at the head, in the
  // children's order, each with its entries in the rows of s as a front gathered anew has them.
  const DenseFront target = front.storage();
  const Index rows_at = front.head() + delayed;
  Index next = front.head();
  for (const Index child : Children(sources.symbolic.supernodes, sources.symbolic.supernodes[s])) {
    const auto count = static_cast<Index>(sources.factor.supernodes[child].delayed().size());
    if (child == last_child || count == 0) continue;
    const DenseFront block = sources.blocks[child];
    const std::span<const Index> rows = sources.symbolic.fronts.rows_in_parent(child);
    const Index end = block.n - static_cast<Index>(rows.size());
    for (Index j = end - count; j < end; ++j, ++next) {
      const double* source = block.column(j);
      std::copy(source + j, source + end, target.column(next) + next);
      for (Index i = 0; i < std::ssize(rows); ++i) {
        target.symmetric(rows_at + rows[i], next) = source[end + i];
      }
    }
  }
}

}  // namespace orvex
