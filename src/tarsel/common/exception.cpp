/*
 * Turns an error record into the text that a user sees. The kind's name comes from a table indexed
 * by the enumerator, and the place is cut down to the bare file name.
 */
#include "tarsel/common/exception.h"

#include "base/format.h"

namespace tarsel {

std::string_view kind_name(ExceptionType kind) {
  // The order must match `ExceptionType` entry for entry: `TINY_STEP_DETECTED` has the value 8 and
  // so takes the ninth name. An entry added on one side only shifts all names after it.
  static constexpr std::string_view kNames[] = {
      "OPTION_INVALID",
      "OPTION_ALREADY_REGISTERED",
      "DYNAMIC_LIBRARY_FAILURE",
      "UNIMPLEMENTED_LINALG_METHOD_CALLED",
      "UNKNOWN_MATRIX_TYPE",
      "UNKNOWN_VECTOR_TYPE",
      "LAPACK_NOT_INCLUDED",
      "METADATA_ERROR",
      "TINY_STEP_DETECTED",
      "ACCEPTABLE_POINT_REACHED",
      "STEP_COMPUTATION_FAILED",
      "LOCALLY_INFEASIBLE",
      "FEASIBILITY_PROBLEM_SOLVED",
      "RESTORATION_FAILED",
      "RESTORATION_CONVERGED_TO_FEASIBLE_POINT",
      "RESTORATION_MAXITER_EXCEEDED",
      "RESTORATION_CPUTIME_EXCEEDED",
      "RESTORATION_WALLTIME_EXCEEDED",
      "RESTORATION_USER_STOP",
      "FATAL_ERROR_IN_LINEAR_SOLVER",
      "ERROR_IN_LINEAR_SCALING_METHOD",
      "NONPOSITIVE_SCALING_FACTOR",
      "USER_SCALING_NOT_IMPLEMENTED",
      "INVALID_NLP",
      "INVALID_TNLP",
      "INVALID_STDINTERFACE_NLP",
      "INVALID_WARMSTART",
      "INCONSISTENT_BOUNDS",
      "TOO_FEW_DOF",
      "ERROR_IN_TNLP_DERIVATIVE_TEST",
      "VOZIZ_APPLICATION_ERROR",
      "FAILED_INITIALIZATION",
      "INTERNAL_ABORT",
      "ERROR_CONVERTING_STRING_TO_ENUM",
  };
  return kNames[static_cast<int>(kind)];
}

std::string Exception::display_text() const {
  // The folders say only where the library was built.
  const std::string_view path = file;
  // For src/a/b.cpp this leaves b.cpp. Without a slash, `rfind` gives npos, and npos + 1 wraps to
  // 0, so the whole path is kept.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return base::format("Exception of type: {} in file \"{}\" at line {}:\n Exception message: {}",
                      kind_name(kind), name, line, message);
}

}  // namespace tarsel
