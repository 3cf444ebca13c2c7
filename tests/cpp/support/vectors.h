#pragma once

#include <gmock/gmock.h>

#include <memory>
#include <span>
#include <vector>

#include "base/check.h"
#include "tarsel/linalg/flat.h"

namespace tarsel::testing {

using Numbers = std::vector<double>;

inline DenseVector dense(const Numbers& entries) { return DenseVector(std::span(entries)); }

inline SharedVector shared_dense(const Numbers& entries) {
  return std::make_shared<DenseVector>(dense(entries));
}

inline OwnedVector compound(const std::vector<Numbers>& blocks) {
  std::vector<DenseVector> comps;
  for (const Numbers& block : blocks) comps.push_back(dense(block));
  return std::make_unique<CompoundVector>(std::move(comps));
}

inline Numbers numbers(std::span<const double> entries) { return {entries.begin(), entries.end()}; }

/// Matches a list entry by entry, NaN with NaN.
inline auto is_near(const Numbers& expected, double tolerance = 1e-12) {
  return ::testing::Pointwise(::testing::NanSensitiveDoubleNear(tolerance), expected);
}

/// Matches a callable that ends in an internal error whose message contains `text`.
inline auto fails_with(const char* text) {
  return ::testing::ThrowsMessage<base::InternalError>(::testing::HasSubstr(text));
}

}  // namespace tarsel::testing
