/*
 * Turns environment variables into the settings with which a C handle builds its solver. The
 * values are laid over a default-constructed `LdltSettings`, so a number that is unset or unusable
 * leaves a default standing. The switches for weak rows and doubtful pivots are turned on here
 * whatever the environment holds.
 */
#include "orvex/capi/environment_settings.h"

#include <cmath>

#include "base/environment.h"
#include "base/format.h"
#include "base/number_text.h"
#include "base/text.h"
#include "orvex/sparse/diagnostics.h"

namespace orvex {
namespace {

constexpr double kDefaultCascadeBreakBeta = 0.05;

/// The variable's value if it is a finite number that is not negative.
std::optional<double> nonnegative_number(const char* variable) {
  // Infinity is what `isfinite` keeps out, since it would pass the comparison with zero; a NaN
  // fails both.
  const std::optional<double> number = base::parse_double(base::environment(variable).value_or(""));
  return number && std::isfinite(*number) && *number >= 0.0 ? number : std::nullopt;
}

ScalingStrategy scaling_from_environment() {
  const std::string value = base::environment("ORVEX_SCALING").value_or("");
  // Matching ignores case, so "MC64" works too, while the warning quotes the text as it was set.
  const std::string name = base::ascii_lower(value);
  if (name == "mc64") return ScalingStrategy::Mc64Symmetric;
  if (name == "infnorm") return ScalingStrategy::InfNorm;
  if (name == "identity") return ScalingStrategy::Identity;
  if (!name.empty() && name != "auto" && name != "adaptive") {
    base::print_error("warning: ORVEX_SCALING=\"{}\" not recognized; falling back to default\n",
                      value);
  }
  return ScalingStrategy::Auto;
}

}  // namespace

LdltSettings settings_from_environment() {
  LdltSettings settings;
  settings.scaling = scaling_from_environment();
  settings.pivoting.pivtol = nonnegative_number("ORVEX_PIVTOL").value_or(settings.pivoting.pivtol);
  // An empty optional compares less than any number, so an unset variable and an explicit 0 both
  // leave `static_pivot` alone.
  if (const auto size = nonnegative_number("ORVEX_STATIC_PIVOT"); size > 0.0) {
    settings.static_pivot = size;
  }
  if (const auto bytes = nonnegative_number("ORVEX_DELAYED_FRONT_BYTES")) {
    settings.delayed_front_bytes = *bytes;
  }
  settings.warn_partial_singular = switched_on("ORVEX_WARN_PARTIAL_SINGULAR");
  const double beta = nonnegative_number("ORVEX_AUTO_CB_BETA").value_or(kDefaultCascadeBreakBeta);
  // Without a usable ORVEX_AUTO_CB_BETA, beta is 0.05. An explicit 0 leaves `auto_cb_beta` at its
  // default, as does switching on ORVEX_CASCADE_BREAK.
  if (beta > 0.0 && !switched_on("ORVEX_CASCADE_BREAK")) settings.auto_cb_beta = beta;
  settings.parallel = !switched_off("ORVEX_PARALLEL");
  // A C caller reads the status and the count of each matrix, and may keep one handle for values
  // that move far.
  settings.follow_weak_rows = true;
  settings.retry_doubtful_pivots = true;
  return settings;
}

}  // namespace orvex
