#pragma once

#include <string>

#include "orvex/sparse/index.h"

namespace orvex {

/// The numbers of positive, negative and zero eigenvalues of a symmetric matrix.
struct Inertia {
  Index positive = 0;
  Index negative = 0;
  Index zero = 0;

  Inertia& operator+=(const Inertia& other) {
    positive += other.positive;
    negative += other.negative;
    zero += other.zero;
    return *this;
  }

  bool operator==(const Inertia&) const = default;
};

/// The diagnostic form, `Inertia { positive: 3, negative: 2, zero: 0 }`.
[[nodiscard]] std::string to_string(const Inertia& inertia);

}  // namespace orvex
