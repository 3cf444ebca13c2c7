#pragma once

#include <cstdint>

namespace tarsel {

/// A version stamp. No two draws in a process give the same one, on whatever threads they happen.
struct Tag {
  std::uint64_t value = 0;  ///< 0 is never drawn, so a default tag matches no object.

  [[nodiscard]] static Tag next();

  friend bool operator==(Tag, Tag) = default;
};

/// An object whose contents carry a version: two reads that see equal tags see equal contents.
/// Even the const operations of a tagged object write to it, so one thread uses it at a time.
class Tagged {
 public:
  [[nodiscard]] Tag tag() const {
    // Most versions never become a cache key, so a tag is drawn only when somebody asks for it.
    if (tag_ == Tag{}) tag_ = Tag::next();
    return tag_;
  }

 protected:
  Tagged() = default;
  ~Tagged() = default;

  void renew_tag() { tag_ = Tag{}; }

 private:
  mutable Tag tag_;
};

}  // namespace tarsel
