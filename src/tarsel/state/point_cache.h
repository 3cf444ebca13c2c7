#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tarsel/linalg/cache.h"

namespace tarsel {

/// The two iterates at which quantities are wanted.
enum class Point : std::uint8_t { Current, Trial };

/// One quantity at the current and at the trial iterate. What was computed for a trial point
/// serves again once that point has been accepted, and new values reuse the storage of old ones.
template <class T, std::size_t KeySize>
class PointCache {
 public:
  /// The value for `key`, whose first word must be a tag. If it is not known, `update` is called
  /// to overwrite an outdated or default-constructed `T`.
  template <class Update>
  const T& get(Point point, const CacheKey<KeySize>& key, Update&& update) {
    Entry& entry = point == Point::Current ? current_ : trial_;
    if (entry.holds(key)) return entry.value;
    if (trial_.holds(key)) {
      std::swap(current_, trial_);
      forget_trial();
    } else {
      entry.key = {};
      update(entry.value);
      entry.key = key;
    }
    return entry.value;
  }

  void forget_trial() { trial_.key = {}; }

 private:
  struct Entry {
    CacheKey<KeySize> key{};
    T value{};

    [[nodiscard]] bool holds(const CacheKey<KeySize>& wanted) const {
      return same_key(key, wanted);
    }
  };

  Entry current_;
  Entry trial_;
};

}  // namespace tarsel
