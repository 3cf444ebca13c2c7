/*
 * Turns a factorization status into text by visiting the variant; nested inertias and errors are
 * formatted by their own `to_string`.
 */
#include "orvex/sparse/factor_status.h"

#include "base/format.h"

namespace orvex {
namespace {

// The unnamed namespace keeps this type apart from the `Describe` that formats errors, also in
// `orvex`.
struct Describe {
  std::string operator()(const Success&) const { return "Success"; }
  std::string operator()(const Singular&) const { return "Singular"; }
  std::string operator()(const WrongInertia& status) const {
    return base::format("WrongInertia {{ actual: {}, expected: {} }}", to_string(status.actual),
                        to_string(status.expected));
  }
  std::string operator()(const FatalError& status) const {
    return base::format("FatalError({})", to_string(status.error));
  }
};

}  // namespace

std::string to_string(const FactorStatus& status) { return std::visit(Describe{}, status); }

}  // namespace orvex
