#pragma once

#include <cstddef>
#include <memory>

namespace orvex {

/// Uninitialized storage aligned to a cache line. Pages that are never touched cost no memory, and
/// a large buffer asks for huge pages unless it is told not to.
class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 64;

  AlignedBuffer() = default;
  explicit AlignedBuffer(std::size_t bytes, bool huge_pages = true);

  [[nodiscard]] std::byte* data() const { return data_; }
  [[nodiscard]] std::size_t size() const { return block_ ? size_ : 0; }

  /// Room for `count` values. Growing discards the contents.
  template <class T>
  [[nodiscard]] T* room_for(std::size_t count) {
    if (count * sizeof(T) > size()) *this = AlignedBuffer(count * sizeof(T) + size() / 2);
    return reinterpret_cast<T*>(data_);
  }

 private:
  std::unique_ptr<std::byte[]> block_;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orvex
