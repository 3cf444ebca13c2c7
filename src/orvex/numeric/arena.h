#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

#include "orvex/dense/aligned_buffer.h"

namespace orvex {

/// Memory that threads take in pieces and give back all at once. It keeps its pages, so a repeated
/// factorization allocates nothing.
class Arena {
 public:
  /// Takes back every piece. If fewer than `expected_bytes` are held, one slab replaces them all.
  void reset(std::size_t expected_bytes = 0);

  /// An aligned piece of at least `needed` bytes, and of `wanted` bytes if they are at hand.
  [[nodiscard]] std::span<std::byte> take(std::size_t needed, std::size_t wanted = 0);

 private:
  void add_slab(std::size_t bytes);

  std::mutex mutex_;
  std::vector<AlignedBuffer> slabs_;
  std::size_t held_ = 0;
  std::size_t current_ = 0;  ///< The slab that pieces come from.
  std::size_t used_ = 0;     ///< Its bytes that are taken.
};

/// One thread's place in an arena, for blocks whose size is known only once they are written.
class ArenaWriter {
 public:
  ArenaWriter() = default;
  explicit ArenaWriter(Arena& arena) : arena_(&arena) {}

  /// Room for `count` doubles, which the next call hands out again unless they are kept.
  [[nodiscard]] double* room_for(std::size_t count) {
    if (count > room_.size()) extend(count);
    return room_.data();
  }

  void keep(std::size_t count) { room_ = room_.subspan(count); }

 private:
  void extend(std::size_t count);

  Arena* arena_ = nullptr;
  std::span<double> room_;
};

/// Storage for pieces that are given back in the reverse order of their taking, as a walk of a tree
/// in postorder gives back contribution blocks, so that none of it lies idle between them. Its
/// reserve is taken on first use; untouched, it costs no memory.
class BlockStack {
 public:
  /// Gives back every piece, and sets the reserve for the next ones.
  void reset(std::size_t reserve_count);

  /// `count` doubles, aligned, on top of the others; or null if the reserve has no room left.
  [[nodiscard]] double* take(std::size_t count);

  /// Whether `count` more doubles fit on top below the highest top that the storage ever had, and
  /// so touch no memory that the stack has not touched already.
  [[nodiscard]] bool fits(std::size_t count) const;

  /// Whether `count` more doubles fit into the reserve.
  [[nodiscard]] bool has_room(std::size_t count) const;

  /// Gives back the piece and every piece taken after it, except `kept` if that is one of them: it
  /// stays where it lies, and the space below it is reused once it is given back too.
  void give_back(const double* piece, const double* kept = nullptr);

  /// Gives back the piece alone. Pieces above it stay, and its space is reused once they are given
  /// back too.
  void give_back_only(const double* piece);

  /// Shrinks the top piece to `count` doubles that begin as low as the pieces below allow, and
  /// returns where. Its contents stay where they are, for the caller to move.
  [[nodiscard]] double* settle(const double* piece, std::size_t count);

  /// Whether the piece is the last one taken and not given back.
  [[nodiscard]] bool on_top(const double* piece) const {
    return !pieces_.empty() && base() + pieces_.back().start == piece;
  }

  /// Whether the piece came from here, given back or not.
  [[nodiscard]] bool holds(const double* piece) const {
    return storage_.size() > 0 && piece >= base() && piece < base() + reserve_;
  }

 private:
  struct Piece {
    std::size_t start;
    std::size_t end;
  };

  [[nodiscard]] double* base() const { return reinterpret_cast<double*>(storage_.data()); }
  [[nodiscard]] std::size_t top() const { return pieces_.empty() ? 0 : pieces_.back().end; }

  AlignedBuffer storage_;
  std::size_t reserve_ = 0;  ///< In doubles.
  std::size_t peak_ = 0;     ///< The highest top since the storage was taken.
  std::vector<Piece> pieces_;
};

/// Recycles blocks of an arena by size, in powers of two. The block released last is reused first,
/// while it is still in the cache. It is not synchronized.
class BlockPool {
 public:
  BlockPool() = default;
  explicit BlockPool(Arena& arena) : arena_(&arena) {}

  [[nodiscard]] double* acquire(std::size_t count);

  /// The block may come from another pool over the same arena.
  void release(double* block, std::size_t count);

 private:
  static constexpr std::size_t kSizeClasses = 64;

  Arena* arena_ = nullptr;
  std::array<double*, kSizeClasses> free_{};  ///< Each free block begins with the next's address.
};

/// Recycles a few large blocks, splitting and joining them so that little more memory is touched
/// than is ever in use at once. It keeps its slabs, so a repeated factorization allocates nothing.
/// Its pages are small, since some blocks are written in only a few of their columns. Threads may
/// share it.
class ExtentPool {
 public:
  /// Takes back every block. If fewer than `expected_count` doubles are held, one slab replaces
  /// them all.
  void reset(std::size_t expected_count);

  [[nodiscard]] double* acquire(std::size_t count);
  void release(double* block, std::size_t count);

 private:
  void add_slab(std::size_t count);
  void insert_free(std::span<double> extent);

  std::mutex mutex_;
  std::vector<AlignedBuffer> slabs_;
  std::size_t held_ = 0;                 ///< In doubles.
  std::vector<std::span<double>> free_;  ///< By address.
};

}  // namespace orvex
