/*
 * Turns an error into diagnostic text: `std::visit` passes the alternative that the variant holds
 * to the matching overload of a stateless function object, which formats its fields.
 */
#include "orvex/sparse/error.h"

#include "base/format.h"

namespace orvex {
namespace {

// Needs an overload for each alternative of `OrvexError`: none of these types converts to another,
// so a missing one stops the build.
struct Describe {
  std::string operator()(const InvalidInput& error) const {
    return base::format("InvalidInput({:?})", error.message);
  }
  std::string operator()(const DimensionMismatch& error) const {
    return base::format("DimensionMismatch {{ expected: {}, got: {} }}", error.expected, error.got);
  }
  std::string operator()(const NoFactor&) const { return "NoFactor"; }
  std::string operator()(const DelayBudgetExceeded& error) const {
    return base::format("DelayBudgetExceeded {{ supernode: {}, required: {}, capacity: {} }}",
                        error.supernode, error.required, error.capacity);
  }
  std::string operator()(const SingularBasis& error) const {
    return base::format("SingularBasis {{ column: {} }}", error.column);
  }
  std::string operator()(const NeedsRefactor&) const { return "NeedsRefactor"; }
};

}  // namespace

std::string to_string(const OrvexError& error) { return std::visit(Describe{}, error); }

}  // namespace orvex
