#pragma once

#include <cstddef>
#include <string>

#include "base/format.h"

namespace base {

/// The product of two sizes that a caller chose, in a type wide enough that it cannot wrap.
class SizeProduct {
 public:
  SizeProduct(std::size_t a, std::size_t b) : value_(static_cast<__uint128_t>(a) * b) {}

  [[nodiscard]] bool equals(std::size_t size) const { return value_ == size; }
  [[nodiscard]] std::string text() const { return base::format("{}", value_); }

 private:
  __uint128_t value_;
};

}  // namespace base
