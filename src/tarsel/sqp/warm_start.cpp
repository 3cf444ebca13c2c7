/*
 * Checks that a warm start has the lengths a problem with given n and m needs, and turns the
 * errors of a run into text.
 */
#include "tarsel/sqp/warm_start.h"

#include <cstddef>
#include <string_view>

#include "base/format.h"
#include "base/text.h"

namespace tarsel::sqp {
namespace {

// With field "x", length 3 and n = 4 the message reads "warm.x length 3 must equal n = 4".
base::Unexpected<DimensionMismatch> wrong_length(std::string_view field, std::size_t length,
                                                 char symbol, Index expected) {
  return {{base::format("warm.{} length {} must equal {} = {}", field, length, symbol, expected)}};
}

}  // namespace

base::Expected<void, SqpError> SqpWarmStart::check_dims(Index n, Index m) const {
  if (std::ssize(x) != n) return wrong_length("x", x.size(), 'n', n);
  if (std::ssize(lambda_g) != m) return wrong_length("lambda_g", lambda_g.size(), 'm', m);
  if (std::ssize(lambda_x) != n) return wrong_length("lambda_x", lambda_x.size(), 'n', n);
  // The working set is optional, so a start without one passes once its three vectors fit.
  if (!working_set) return {};
  if (auto fits = working_set->check_dims(n, m); !fits) return base::Unexpected{fits.error()};
  return {};
}

std::string to_string(const SqpError& error) {
  if (const auto* failure = std::get_if<qp::QpError>(&error)) {
    return base::format("QpFailure({}({}))", qp::to_string(failure->kind),
                        base::json_string(failure->message));
  }
  // The variant has just two alternatives, so `std::get` cannot meet another one here. A third
  // alternative would need its own branch above.
  return base::format("DimensionMismatch({})",
                      base::json_string(std::get<DimensionMismatch>(error).message));
}

}  // namespace tarsel::sqp
