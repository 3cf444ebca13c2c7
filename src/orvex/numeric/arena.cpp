/*
 * Hands out memory in ways that differ in how pieces come back. `Arena` takes back everything at
 * once and feeds `ArenaWriter`, which grows a run of doubles, and `BlockPool`, which keeps free
 * lists by size; `BlockStack` and `ExtentPool` own their storage. `Arena` and `ExtentPool` lock a
 * mutex, the others do not. A reset may free slabs, so pointers, writers and pools that rest on
 * them must not be used afterwards.
 */
#include "orvex/numeric/arena.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>

#include "base/check.h"

namespace orvex {
namespace {

constexpr std::size_t kSmallestSlab = std::size_t{4} << 10;
constexpr std::size_t kWriterChunk = std::size_t{256} << 10;

std::size_t aligned_size(std::size_t bytes) {
  constexpr std::size_t kUnit = AlignedBuffer::kAlignment;
  return (bytes + kUnit - 1) / kUnit * kUnit;
}

// Rounds up to a power of two: 5 to 8 doubles give class 3, blocks of 8, and 9 gives class 4.
// `count` must be at least 1, since `count - 1` would wrap at 0.
std::size_t size_class(std::size_t count) { return std::bit_width(count - 1); }

std::size_t stack_units(std::size_t count) {
  constexpr std::size_t kUnit = AlignedBuffer::kAlignment / sizeof(double);
  return (count + kUnit - 1) / kUnit * kUnit;
}

}  // namespace

void Arena::reset(std::size_t expected_bytes) {
  current_ = 0;
  used_ = 0;
  if (held_ >= expected_bytes) return;
  slabs_.clear();
  held_ = 0;
  add_slab(expected_bytes);
}

void Arena::add_slab(std::size_t bytes) {
  held_ += slabs_.emplace_back(aligned_size(bytes)).size();
}

std::span<std::byte> Arena::take(std::size_t needed, std::size_t wanted) {
  const std::lock_guard lock(mutex_);
  // The tail of a slab that is passed over stays unused until `reset`, even for a later small
  // piece.
  while (current_ < slabs_.size() && slabs_[current_].size() - used_ < needed) {
    ++current_;
    used_ = 0;
  }
  if (current_ == slabs_.size()) add_slab(std::max({needed, held_ / 2, kSmallestSlab}));
  const AlignedBuffer& slab = slabs_[current_];
  const std::size_t size = std::min(aligned_size(std::max(needed, wanted)), slab.size() - used_);
  const std::span piece(slab.data() + used_, size);
  used_ += size;
  return piece;
}

void ArenaWriter::extend(std::size_t count) {
  const std::span<std::byte> piece = arena_->take(count * sizeof(double), kWriterChunk);
  auto* begin = reinterpret_cast<double*>(piece.data());
  // If no other taker came in between, the new piece continues the old room, whose remainder stays
  // usable; otherwise that remainder is given up and its contents are not carried over.
  const bool adjoins = room_.data() + room_.size() == begin;
  room_ = {adjoins ? room_.data() : begin, begin + piece.size() / sizeof(double)};
}

void BlockStack::reset(std::size_t reserve_count) {
  reserve_ = reserve_count;
  pieces_.clear();
  if (storage_.size() < reserve_ * sizeof(double)) {
    storage_ = {};
    peak_ = 0;
  }
}

double* BlockStack::take(std::size_t count) {
  const std::size_t start = top();
  const std::size_t end = start + stack_units(count);
  if (end > reserve_) return nullptr;
  if (storage_.size() == 0) storage_ = AlignedBuffer(reserve_ * sizeof(double));
  pieces_.push_back({start, end});
  peak_ = std::max(peak_, end);
  return base() + start;
}

bool BlockStack::fits(std::size_t count) const {
  // `peak_` can exceed `reserve_`, because `reset` keeps larger storage when the reserve shrinks.
  return top() + stack_units(count) <= std::min(peak_, reserve_);
}

bool BlockStack::has_room(std::size_t count) const {
  return top() + stack_units(count) <= reserve_;
}

void BlockStack::give_back(const double* piece, const double* kept) {
  const auto start = static_cast<std::size_t>(piece - base());
  std::optional<Piece> keep;
  // `pieces_` ascends by start, so popping stops at the first piece that lies lower. `kept` goes
  // back as the new top, and the next `take` starts after its end, leaving the gap beneath it
  // alone.
  while (!pieces_.empty() && pieces_.back().start >= start) {
    if (base() + pieces_.back().start == kept) keep = pieces_.back();
    pieces_.pop_back();
  }
  if (keep) pieces_.push_back(*keep);
}

void BlockStack::give_back_only(const double* piece) {
  const auto start = static_cast<std::size_t>(piece - base());
  const auto found = std::ranges::find(pieces_, start, &Piece::start);
  if (found != pieces_.end()) pieces_.erase(found);
}

double* BlockStack::settle(const double* piece, std::size_t count) {
  base::check(on_top(piece), "only the top piece of a stack settles");
  pieces_.pop_back();
  // With the piece popped, `top()` is the end of the one below, which may lie well under the old
  // start. The two places can overlap, which the caller's move must allow for.
  const std::size_t start = top();
  pieces_.push_back({start, start + stack_units(count)});
  return base() + start;
}

double* BlockPool::acquire(std::size_t count) {
  double*& first = free_[size_class(count)];
  double* block = first;
  if (block == nullptr) {
    // The block spans its whole class, so that it can later serve any count of that class.
    return reinterpret_cast<double*>(arena_->take(sizeof(double) << size_class(count)).data());
  }
  std::memcpy(&first, block, sizeof first);
  return block;
}

void BlockPool::release(double* block, std::size_t count) {
  double*& first = free_[size_class(count)];
  // The link overwrites the first bytes of the block, so its contents do not survive release, and
  // `count` must fall into the class it was acquired with.
  std::memcpy(block, &first, sizeof first);
  first = block;
}

void ExtentPool::reset(std::size_t expected_count) {
  const std::lock_guard lock(mutex_);
  free_.clear();
  if (held_ < expected_count) {
    slabs_.clear();
    held_ = 0;
    add_slab(expected_count);
    return;
  }
  for (const AlignedBuffer& slab : slabs_) {
    insert_free({reinterpret_cast<double*>(slab.data()), slab.size() / sizeof(double)});
  }
}

void ExtentPool::add_slab(std::size_t count) {
  const AlignedBuffer& slab = slabs_.emplace_back(count * sizeof(double), /*huge_pages=*/false);
  held_ += count;
  insert_free({reinterpret_cast<double*>(slab.data()), count});
}

double* ExtentPool::acquire(std::size_t count) {
  constexpr std::size_t kUnit = AlignedBuffer::kAlignment / sizeof(double);
  count = (count + kUnit - 1) / kUnit * kUnit;
  const std::lock_guard lock(mutex_);
  // The lowest block that fits keeps the blocks in use together, and the pages above them
  // untouched.
  const auto first_fit = [&] {
    return std::ranges::find_if(
        free_, [count](std::span<double> extent) { return extent.size() >= count; });
  };
  auto best = first_fit();
  if (best == free_.end()) {
    // Blocks cannot straddle slabs, so each new one is as large as all before it.
    add_slab(std::max({count, held_, kSmallestSlab / sizeof(double)}));
    best = first_fit();
  }
  double* block = best->data();
  *best = best->subspan(count);
  if (best->empty()) free_.erase(best);
  return block;
}

void ExtentPool::release(double* block, std::size_t count) {
  constexpr std::size_t kUnit = AlignedBuffer::kAlignment / sizeof(double);
  const std::lock_guard lock(mutex_);
  insert_free({block, (count + kUnit - 1) / kUnit * kUnit});
}

/// Joins the extent to its free neighbours.
void ExtentPool::insert_free(std::span<double> extent) {
  const auto join_with_next = [&](auto it) {
    const auto next = it + 1;
    if (next == free_.end() || it->data() + it->size() != next->data()) return;
    *it = {it->data(), it->size() + next->size()};
    free_.erase(next);
  };
  const auto lies_before = [&](std::span<double> other) {
    // `std::less` orders pointers into different slabs, for which the built-in `<` promises
    // nothing.
    return std::less()(other.data(), extent.data());
  };
  const auto inserted =
      free_.insert(std::partition_point(free_.begin(), free_.end(), lies_before), extent);
  // The later neighbour goes first: erasing it leaves `inserted` valid for the join with the
  // earlier one, which may then take in all three.
  join_with_next(inserted);
  if (inserted != free_.begin()) join_with_next(inserted - 1);
}

}  // namespace orvex
