/*
 * Translates the way a solver's main loop ended into the status that users see, and gives the text
 * for both, from two constant tables. The first table is indexed by the enumerator's number, so
 * its rows must follow the enum. The second is searched by code, and its order is free.
 */
#include "tarsel/common/status.h"

#include <utility>

namespace tarsel {
namespace {

using enum ApplicationStatus;

// Several outcomes may share a status: InternalError and Unassigned both become InternalError,
// though their names stay distinct.
struct Outcome {
  std::string_view name;
  ApplicationStatus status;
};

/// In the order of `SolverReturn`.
constexpr Outcome kOutcomes[] = {
    {"Success", SolveSucceeded},
    {"MaxiterExceeded", MaximumIterationsExceeded},
    {"CpuTimeExceeded", MaximumCpuTimeExceeded},
    {"WallTimeExceeded", MaximumWallTimeExceeded},
    {"StopAtTinyStep", SearchDirectionBecomesTooSmall},
    {"StopAtAcceptablePoint", SolvedToAcceptableLevel},
    {"LocalInfeasibility", InfeasibleProblemDetected},
    {"UserRequestedStop", UserRequestedStop},
    {"FeasiblePointFound", FeasiblePointFound},
    {"DivergingIterates", DivergingIterates},
    {"RestorationFailure", RestorationFailed},
    {"ErrorInStepComputation", ErrorInStepComputation},
    {"InvalidNumberDetected", InvalidNumberDetected},
    {"TooFewDegreesOfFreedom", NotEnoughDegreesOfFreedom},
    {"InvalidOption", InvalidOption},
    {"OutOfMemory", InsufficientMemory},
    {"InternalError", InternalError},
    {"Unassigned", InternalError},
};

// InternalError has no row, because the fallback of status_name supplies its text. Another status
// left out here would be reported as an internal error too.
constexpr std::pair<ApplicationStatus, std::string_view> kStatusNames[] = {
    {SolveSucceeded, "Solve_Succeeded"},
    {SolvedToAcceptableLevel, "Solved_To_Acceptable_Level"},
    {InfeasibleProblemDetected, "Infeasible_Problem_Detected"},
    {SearchDirectionBecomesTooSmall, "Search_Direction_Becomes_Too_Small"},
    {DivergingIterates, "Diverging_Iterates"},
    {UserRequestedStop, "User_Requested_Stop"},
    {FeasiblePointFound, "Feasible_Point_Found"},
    {MaximumIterationsExceeded, "Maximum_Iterations_Exceeded"},
    {RestorationFailed, "Restoration_Failed"},
    {ErrorInStepComputation, "Error_In_Step_Computation"},
    {MaximumCpuTimeExceeded, "Maximum_CpuTime_Exceeded"},
    {MaximumWallTimeExceeded, "Maximum_WallTime_Exceeded"},
    {NotEnoughDegreesOfFreedom, "Not_Enough_Degrees_Of_Freedom"},
    {InvalidProblemDefinition, "Invalid_Problem_Definition"},
    {InvalidOption, "Invalid_Option"},
    {InvalidNumberDetected, "Invalid_Number_Detected"},
    {UnrecoverableException, "Unrecoverable_Exception"},
    {NonVozizExceptionThrown, "NonVoziz_Exception_Thrown"},
    {InsufficientMemory, "Insufficient_Memory"},
};

}  // namespace

ApplicationStatus application_status(SolverReturn outcome) {
  // The index is not checked, so the outcome must be a declared enumerator. MaxiterExceeded, for
  // example, is 1 and selects the second row, which gives MaximumIterationsExceeded.
  return kOutcomes[static_cast<int>(outcome)].status;
}

std::string_view solver_return_name(SolverReturn outcome) {
  return kOutcomes[static_cast<int>(outcome)].name;
}

std::string_view status_name(ApplicationStatus status) {
  // The codes run from -199 to 6 with gaps, so they cannot serve as an index.
  for (const auto& [code, name] : kStatusNames) {
    if (code == status) return name;
  }
  return "Internal_Error";
}

}  // namespace tarsel
