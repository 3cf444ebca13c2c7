#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"
#include "base/format.h"

namespace tarsel::qp {

/// Why an operation of the active-set solver has no result.
struct QpError {
  enum class Kind : std::uint8_t {
    DimensionMismatch,
    InvertedBounds,
    WarmStartDimensionMismatch,
    LinearSolverFailure,
  };

  Kind kind;
  std::string message;
  /// A KKT matrix was singular or had the wrong inertia, which shifting the Hessian or dropping
  /// dependent constraints may cure.
  bool inertia_defect = false;
};

template <class T>
using OrQpError = base::Expected<T, QpError>;

template <class... Args>
[[nodiscard]] base::Unexpected<QpError> failure(QpError::Kind kind,
                                                fmt::format_string<Args...> pattern,
                                                Args&&... arguments) {
  return {{kind, base::format(pattern, std::forward<Args>(arguments)...)}};
}

[[nodiscard]] inline base::Unexpected<QpError> inertia_defect(std::string message) {
  return {{QpError::Kind::LinearSolverFailure, std::move(message), true}};
}

constexpr std::string_view to_string(QpError::Kind kind) {
  switch (kind) {
    case QpError::Kind::DimensionMismatch:
      return "DimensionMismatch";
    case QpError::Kind::InvertedBounds:
      return "InvertedBounds";
    case QpError::Kind::WarmStartDimensionMismatch:
      return "WarmStartDimensionMismatch";
    case QpError::Kind::LinearSolverFailure:
      break;
  }
  return "LinearSolverFailure";
}

}  // namespace tarsel::qp
