/*
 * Builds solver settings by laying environment variables over the defaults, and translates names
 * into ordering and scaling choices. Each variable passes through a parser that returns nothing
 * for text it does not know, and such text leaves the field as it was.
 */
#include "tarsel/linsol/orvex_config.h"

#include <cstddef>
#include <string>
#include <utility>

#include "base/environment.h"
#include "base/number_text.h"
#include "base/text.h"

namespace tarsel {
namespace {

using orvex::OrderingMethod;
using orvex::ScalingStrategy;

// Several spellings lead to one method. look_up folds case but not punctuation, so "METIS_ND"
// matches while "metis-nd" would need its own row.
constexpr std::pair<std::string_view, OrderingMethod> kOrderingNames[] = {
    {"amd", OrderingMethod::Amd},
    {"amf", OrderingMethod::Amf},
    {"metis", OrderingMethod::MetisND},
    {"metisnd", OrderingMethod::MetisND},
    {"metis_nd", OrderingMethod::MetisND},
    {"scotch", OrderingMethod::ScotchND},
    {"scotchnd", OrderingMethod::ScotchND},
    {"scotch_nd", OrderingMethod::ScotchND},
    {"kahip", OrderingMethod::KahipND},
    {"kahipnd", OrderingMethod::KahipND},
    {"kahip_nd", OrderingMethod::KahipND},
    {"auto", OrderingMethod::Auto},
    {"race", OrderingMethod::AutoRace},
    {"autorace", OrderingMethod::AutoRace},
    {"auto_race", OrderingMethod::AutoRace},
};

constexpr std::pair<std::string_view, ScalingStrategy> kScalingNames[] = {
    {"auto", ScalingStrategy::Auto},
    {"inf", ScalingStrategy::InfNorm},
    {"infnorm", ScalingStrategy::InfNorm},
    {"inf_norm", ScalingStrategy::InfNorm},
    {"mc64", ScalingStrategy::Mc64Symmetric},
    {"mc64symmetric", ScalingStrategy::Mc64Symmetric},
    {"mc64_symmetric", ScalingStrategy::Mc64Symmetric},
    {"none", ScalingStrategy::Identity},
    {"identity", ScalingStrategy::Identity},
};

// Scans the table in order and returns the first match; an empty result means the name is unknown,
// which is different from the entry "auto".
template <class Value, std::size_t kSize>
std::optional<Value> look_up(const std::pair<std::string_view, Value> (&table)[kSize],
                             std::string_view name) {
  name = base::trim(name);
  for (const auto& [known, value] : table) {
    if (base::equal_ignoring_case(known, name)) return value;
  }
  return std::nullopt;
}

// Unlike look_up this compares exactly, so "ON" or " 1" is not recognised and the setting stays
// unchanged.
std::optional<bool> parse_switch(std::string_view word) {
  if (word == "1" || word == "on" || word == "yes" || word == "true") return true;
  if (word == "0" || word == "off" || word == "no" || word == "false") return false;
  return std::nullopt;
}

/// Sets `field` from the environment variable, if there is one that `parse` understands.
template <class Field, class Parser>
void overlay(Field& field, const char* variable, Parser parse) {
  // An unset variable and an unreadable one end alike, with the field untouched, so successive
  // calls on one field layer their values.
  const std::optional<std::string> text = base::environment(variable);
  if (!text) return;
  if (const auto value = parse(*text)) field = *value;
}

}  // namespace

// `parallel` is not read here and stays empty, which leaves the choice to ORVEX_PARALLEL when the
// solver is built.
OrvexConfig OrvexConfig::from_env() {
  OrvexConfig config;
  overlay(config.cascade_break, "TARSEL_ORVEX_CASCADE_BREAK", parse_switch);
  overlay(config.fma, "TARSEL_ORVEX_FMA", parse_switch);
  overlay(config.refine, "TARSEL_ORVEX_REFINE", parse_switch);
  overlay(config.singular_pivot_floor, "TARSEL_ORVEX_SINGULAR_PIVOT_FLOOR", base::parse_double);
  // The order sets the precedence: TARSEL_ORVEX_PIVTOL comes second and wins when both are
  // readable. If it is not readable, the value from ORVEX_PIVTOL survives.
  overlay(config.pivtol, "ORVEX_PIVTOL", base::parse_double);
  overlay(config.pivtol, "TARSEL_ORVEX_PIVTOL", base::parse_double);
  overlay(config.ordering, "TARSEL_ORVEX_ORDERING", parse_ordering_method);
  overlay(config.scaling, "TARSEL_ORVEX_SCALING", parse_scaling_strategy);
  return config;
}

std::optional<OrderingMethod> parse_ordering_method(std::string_view name) {
  return look_up(kOrderingNames, name);
}

std::optional<ScalingStrategy> parse_scaling_strategy(std::string_view name) {
  return look_up(kScalingNames, name);
}

}  // namespace tarsel
