#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/extrema.h"
#include "tarsel/linalg/tag.h"

namespace tarsel {

/// The state of the `Size` inputs of a result, one word for each, in order.
template <std::size_t Size>
using CacheKey = std::array<std::uint64_t, Size>;

namespace detail {

inline std::uint64_t key_word(Tag tag) { return tag.value; }
inline std::uint64_t key_word(const Tagged& object) { return object.tag().value; }

/// Two words are equal when the numbers are: the zeros share one, and every NaN gets its own.
inline std::uint64_t key_word(double number) {
  if (std::isnan(number)) return std::bit_cast<std::uint64_t>(base::kNaN) | Tag::next().value;
  return std::bit_cast<std::uint64_t>(number + 0.0);
}

}  // namespace detail

/// The key of a result computed from `inputs`: vectors, matrices, tags and numbers.
template <class... Inputs>
[[nodiscard]] CacheKey<sizeof...(Inputs)> cache_key(const Inputs&... inputs) {
  return {detail::key_word(inputs)...};
}

/// Equality of keys. The arrays' own comparison calls memcmp, which costs more than a whole lookup.
template <std::size_t Size>
[[nodiscard]] bool same_key(const CacheKey<Size>& first, const CacheKey<Size>& second) {
  std::uint64_t difference = 0;
  for (std::size_t i = 0; i < Size; ++i) difference |= first[i] ^ second[i];
  return difference == 0;
}

/// The `Capacity` most recently added results of a function of `KeySize` inputs. Nothing is ever
/// invalidated: an entry just stops matching once one of its inputs has changed.
///
///     Cache<double, 2> barrier;
///     return barrier.get_or_compute(cache_key(x, mu), [&] { return f(x) - mu * x.sum_logs(); });
///
/// References to stored values last until the entry is pushed out or cleared.
template <class T, std::size_t KeySize = 1, std::size_t Capacity = 1>
class Cache {
 public:
  using Key = CacheKey<KeySize>;

  /// The newest value stored under `key`, or null. A hit does not postpone its eviction.
  [[nodiscard]] const T* lookup(const Key& key) const {
    for (std::size_t age = 0; age < size_; ++age) {
      const Entry& entry = entries_[(newest_ + age) % Capacity];
      if (same_key(entry.key, key)) return &entry.value;
    }
    return nullptr;
  }

  /// Stores `value`, in place of the oldest entry if the cache is full.
  const T& add(const Key& key, T value) {
    newest_ = (newest_ + Capacity - 1) % Capacity;
    if (size_ < Capacity) ++size_;
    entries_[newest_].key = key;
    entries_[newest_].value = std::move(value);
    return entries_[newest_].value;
  }

  template <class Compute>
  const T& get_or_compute(const Key& key, Compute&& compute) {
    if (const T* known = lookup(key)) return *known;
    return add(key, compute());
  }

  void clear() { *this = Cache(); }

 private:
  struct Entry {
    Key key{};
    T value{};
  };

  std::array<Entry, Capacity> entries_{};
  std::size_t newest_ = 0;
  std::size_t size_ = 0;
};

}  // namespace tarsel
