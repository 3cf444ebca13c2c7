#pragma once

#include <cstdint>
#include <string_view>

namespace tarsel {

/// The answer of every linear-solver layer.
enum class SymSolverStatus : std::uint8_t {
  Success,       ///< The right-hand sides now hold the solutions.
  Singular,      ///< The matrix is numerically singular.
  WrongInertia,  ///< The number of negative eigenvalues is not the expected one.
  CallAgain,     ///< The backend wants the values reloaded and the same call repeated.
  FatalError,    ///< Any other failure: invalid structure, missing factor, internal error.
};

/// How many `CallAgain` answers in a row count as a `FatalError`.
inline constexpr int kMaxCallAgainAttempts = 10;

constexpr std::string_view to_string(SymSolverStatus status) {
  switch (status) {
    case SymSolverStatus::Success:
      return "Success";
    case SymSolverStatus::Singular:
      return "Singular";
    case SymSolverStatus::WrongInertia:
      return "WrongInertia";
    case SymSolverStatus::CallAgain:
      return "CallAgain";
    case SymSolverStatus::FatalError:
      break;
  }
  return "FatalError";
}

}  // namespace tarsel
