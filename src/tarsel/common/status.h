#pragma once

#include <cstdint>
#include <string_view>

namespace tarsel {

/// How the main loop of a nonlinear solver ended.
enum class SolverReturn : std::uint8_t {
  Success,
  MaxiterExceeded,
  CpuTimeExceeded,
  WallTimeExceeded,
  StopAtTinyStep,
  StopAtAcceptablePoint,
  LocalInfeasibility,
  UserRequestedStop,
  FeasiblePointFound,
  DivergingIterates,
  RestorationFailure,
  ErrorInStepComputation,
  InvalidNumberDetected,
  TooFewDegreesOfFreedom,
  InvalidOption,
  OutOfMemory,
  InternalError,
  Unassigned,
};

/// The status of a nonlinear solve as users see it; the values are the public codes.
enum class ApplicationStatus : std::int32_t {
  SolveSucceeded = 0,
  SolvedToAcceptableLevel = 1,
  InfeasibleProblemDetected = 2,
  SearchDirectionBecomesTooSmall = 3,
  DivergingIterates = 4,
  UserRequestedStop = 5,
  FeasiblePointFound = 6,
  MaximumIterationsExceeded = -1,
  RestorationFailed = -2,
  ErrorInStepComputation = -3,
  MaximumCpuTimeExceeded = -4,
  MaximumWallTimeExceeded = -5,
  NotEnoughDegreesOfFreedom = -10,
  InvalidProblemDefinition = -11,
  InvalidOption = -12,
  InvalidNumberDetected = -13,
  UnrecoverableException = -100,
  NonVozizExceptionThrown = -101,
  InsufficientMemory = -102,
  InternalError = -199,
};

ApplicationStatus application_status(SolverReturn outcome);

/// The enumerator's name, such as "MaxiterExceeded".
std::string_view solver_return_name(SolverReturn outcome);

/// The public name, such as "Solve_Succeeded"; "Internal_Error" for an unlisted code.
std::string_view status_name(ApplicationStatus status);

/// Whether the solve ended at a solution, to the desired or to the acceptable tolerances.
inline bool is_solved(ApplicationStatus status) {
  return status == ApplicationStatus::SolveSucceeded ||
         status == ApplicationStatus::SolvedToAcceptableLevel;
}

}  // namespace tarsel
