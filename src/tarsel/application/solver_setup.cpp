/*
 * Prepares an application before it solves by writing its options and factories, which the
 * interior-point solve reads when it sets up its run. Backend settings are layered, the
 * environment first and the user's options on top. The two factory functions suit batch workers,
 * and the warm-restart function offers a starting μ that yields to the user's own.
 */
#include "tarsel/application/solver_setup.h"

#include <utility>

#include "base/extrema.h"
#include "tarsel/common/option_reader.h"

namespace tarsel {
namespace {

/// A converged μ is too small to start from: it leaves no room to adapt to a changed problem.
constexpr double kSmallestRestartMu = 1e-9;

}  // namespace

OrvexConfig orvex_config_from_options(const OptionsList& options) {
  OrvexConfig config = OrvexConfig::from_env();
  const OptionReader read(options);
  if (const auto armed = options.user_bool("orvex_cascade_break")) config.cascade_break = armed;
  read("orvex_fma", config.fma);
  read("orvex_refine", config.refine);
  read("orvex_singular_pivot_floor", config.singular_pivot_floor);
  read("orvex_pivtol", config.pivtol);
  if (const auto name = options.user_string("orvex_ordering")) {
    // A name that the parser does not know keeps the environment's ordering.
    config.ordering = parse_ordering_method(*name).value_or(config.ordering);
  }
  if (const auto name = options.user_string("orvex_scaling")) {
    config.scaling = parse_scaling_strategy(*name).value_or(config.scaling);
  }
  return config;
}

void fresh_backend_factory(VozizApplication& application) {
  application.serial_factorization = true;
  application.linear_solver_factory = nullptr;
}

void pooled_backend_factory(VozizApplication& application,
                            std::shared_ptr<SolverBackendPool> pool) {
  application.serial_factorization = true;
  application.linear_solver_factory = nullptr;
  // A solve takes `linear_solver_factory` out but leaves this one in place, so reruns borrow from
  // the pool too.
  application.lasting_solver_factory = make_pooled_factory(std::move(pool));
}

void set_warm_restart_options(VozizApplication& application, std::optional<double> mu) {
  OptionsList& options = application.options;
  // A refused setting merely leaves the start colder than it could be.
  static_cast<void>(options.set_string_value("warm_start_init_point", "yes"));
  if (!mu || options.user_number("mu_init")) return;
  // A μ of 1e-11 is raised to 1e-9, while 1e-4 stays as it is.
  static_cast<void>(
      options.set_numeric_value("mu_init", base::max_ignoring_nan(*mu, kSmallestRestartMu)));
}

}  // namespace tarsel
