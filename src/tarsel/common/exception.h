#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.h"

namespace tarsel {

enum class ExceptionType : std::uint8_t {
  OPTION_INVALID,
  OPTION_ALREADY_REGISTERED,
  DYNAMIC_LIBRARY_FAILURE,
  UNIMPLEMENTED_LINALG_METHOD_CALLED,
  UNKNOWN_MATRIX_TYPE,
  UNKNOWN_VECTOR_TYPE,
  LAPACK_NOT_INCLUDED,
  METADATA_ERROR,
  TINY_STEP_DETECTED,
  ACCEPTABLE_POINT_REACHED,
  STEP_COMPUTATION_FAILED,
  LOCALLY_INFEASIBLE,
  FEASIBILITY_PROBLEM_SOLVED,
  RESTORATION_FAILED,
  RESTORATION_CONVERGED_TO_FEASIBLE_POINT,
  RESTORATION_MAXITER_EXCEEDED,
  RESTORATION_CPUTIME_EXCEEDED,
  RESTORATION_WALLTIME_EXCEEDED,
  RESTORATION_USER_STOP,
  FATAL_ERROR_IN_LINEAR_SOLVER,
  ERROR_IN_LINEAR_SCALING_METHOD,
  NONPOSITIVE_SCALING_FACTOR,
  USER_SCALING_NOT_IMPLEMENTED,
  INVALID_NLP,
  INVALID_TNLP,
  INVALID_STDINTERFACE_NLP,
  INVALID_WARMSTART,
  INCONSISTENT_BOUNDS,
  TOO_FEW_DOF,
  ERROR_IN_TNLP_DERIVATIVE_TEST,
  VOZIZ_APPLICATION_ERROR,
  FAILED_INITIALIZATION,
  INTERNAL_ABORT,
  ERROR_CONVERTING_STRING_TO_ENUM,
};

std::string_view kind_name(ExceptionType kind);

/// The error record of the option and problem layers. It is returned, never thrown.
struct Exception {
  /// The file and line default to those of the statement that makes the record.
  Exception(ExceptionType type, std::string text, const char* source_file = __builtin_FILE(),
            std::uint32_t source_line = __builtin_LINE())
      : message(std::move(text)), file(source_file), line(source_line), kind(type) {}

  /// What a user is shown: the kind, the place and the message, on two lines.
  [[nodiscard]] std::string display_text() const;

  std::string message;
  const char* file;
  std::uint32_t line;
  ExceptionType kind;
};

template <class T>
using OrException = base::Expected<T, Exception>;

}  // namespace tarsel
