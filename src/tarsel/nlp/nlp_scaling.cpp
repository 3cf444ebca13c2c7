/*
 * Computes a factor for the objective and for the rows of c and d, either from the problem's own
 * numbers or from gradients at the starting point. In the gradient case the largest absolute
 * derivative of each function is collected first and then turned into a factor by
 * `gradient_factor`. Row factors are computed in the user's row numbering and picked out through
 * the partition, so position k of `c` belongs to `c_rows[k]`. A list that would change nothing is
 * returned empty.
 */
#include "tarsel/nlp/nlp_scaling.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/extrema.h"
#include "tarsel/nlp/tnlp_queries.h"

namespace tarsel {
namespace {

using Settings = NlpScalingSettings;

/// `factor`, or `min_value` if that is larger; a NaN stays.
double raised(double factor, const Settings& settings) {
  return factor < settings.min_value ? settings.min_value : factor;
}

std::vector<double> user_row_factors(std::span<const double> g_scaling, std::span<const Index> rows,
                                     const Settings& settings) {
  std::vector<double> factors;
  factors.reserve(rows.size());
  for (const Index row : rows) factors.push_back(raised(g_scaling[row], settings));
  if (std::all_of(factors.begin(), factors.end(), [](double f) { return f == 1.0; })) return {};
  return factors;
}

NlpScaling user_scaling(const TNLPAdapter& adapter, const Settings& settings) {
  std::vector<double> x_scaling(adapter.nlp_info().n, 1.0);
  // Starts at one, so that a row the problem leaves untouched stays unscaled.
  std::vector<double> g_scaling(adapter.nlp_info().m, 1.0);
  ScalingBuffers given{.x_scaling = x_scaling, .g_scaling = g_scaling};
  if (!adapter.tnlp().get_scaling_parameters(given)) return {};

  NlpScaling scaling;
  // A negative factor asks for a maximum, however small it is.
  const double magnitude = raised(std::abs(given.obj_scaling), settings);
  // The floor applies to the magnitude and the sign is put back afterwards. With `min_value` =
  // 1e-8 a factor of -1e-12 becomes -1e-8; raising the signed number would have given +1e-8 and
  // lost the request for a maximum.
  scaling.objective = given.obj_scaling < 0.0 ? -magnitude : magnitude;
  if (given.use_g_scaling) {
    scaling.c = user_row_factors(g_scaling, adapter.partition().c_rows, settings);
    scaling.d = user_row_factors(g_scaling, adapter.partition().d_rows, settings);
  }
  return scaling;
}

/// The factor of a function whose largest partial derivative is `steepest`.
double gradient_factor(double steepest, double target, const Settings& settings) {
  // A function that is flat at the starting point says nothing about its scale.
  const bool flat = steepest <= std::numeric_limits<double>::min();
  // Dividing a target by a slope of zero would give infinity. Without a target a flat function
  // needs no special case, as it is below the limit anyway.
  if (target > 0.0 && flat) return 1.0;
  // A target scales both ways: with target 10 a slope of 50 gives 0.2 and a slope of 2 gives 5.
  // The limit only scales down: with `max_gradient` = 100 a slope of 400 gives 0.25 and a slope of
  // 50 gives 1.
  const double wanted = target > 0.0                       ? target / steepest
                        : steepest > settings.max_gradient ? settings.max_gradient / steepest
                                                           : 1.0;
  const double factor = raised(wanted, settings);
  // Catches what `raised` lets through: a NaN, an infinity, or a zero when `min_value` is 0.
  return std::isfinite(factor) && factor != 0.0 ? factor : 1.0;
}

double objective_factor(const TNLPAdapter& adapter, std::span<const double> x,
                        const Settings& settings) {
  std::vector<double> gradient(x.size());
  if (!adapter.tnlp().eval_grad_f(x, true, gradient)) return 1.0;
  double steepest = 0.0;
  // Only free variables count; a steep derivative in a fixed one has no influence on the factor.
  for (const Index j : adapter.partition().reduced_to_full) {
    steepest = base::max_ignoring_nan(steepest, std::abs(gradient[j]));
  }
  return gradient_factor(steepest, settings.obj_target, settings);
}

std::vector<double> row_factors(std::span<const double> steepest, std::span<const Index> rows,
                                const Settings& settings) {
  const auto too_steep = [&](Index row) { return steepest[row] > settings.max_gradient; };
  const bool has_target = settings.constr_target > 0.0;
  // One steep row is enough to get a full list. With limit 100 and slopes {50, 400} it is {1,
  // 0.25}, and with {50, 80} it is empty.
  if (!has_target && std::none_of(rows.begin(), rows.end(), too_steep)) return {};
  std::vector<double> factors;
  factors.reserve(rows.size());
  for (const Index row : rows) {
    factors.push_back(gradient_factor(steepest[row], settings.constr_target, settings));
  }
  return factors;
}

NlpScaling gradient_based_scaling(const TNLPAdapter& adapter, std::span<const double> x,
                                  std::span<const Index> jacobian_rows, const Settings& settings) {
  // The objective's factor is settled first, so it survives when the Jacobian is refused or there
  // are no rows.
  NlpScaling scaling{.objective = objective_factor(adapter, x, settings)};
  const Index m = adapter.nlp_info().m;
  std::vector<double> jacobian(jacobian_rows.size());
  if (m == 0 || !adapter.tnlp().eval_jac_g(x, true, ValuesRequest{jacobian})) return scaling;

  // Zero-initialised: a row without triplets stays at 0, counts as flat and gets the factor 1.
  std::vector<double> steepest(m);
  for (std::size_t k = 0; k < jacobian.size(); ++k) {
    double& row = steepest[jacobian_rows[k]];
    row = base::max_ignoring_nan(row, std::abs(jacobian[k]));
  }
  scaling.c = row_factors(steepest, adapter.partition().c_rows, settings);
  scaling.d = row_factors(steepest, adapter.partition().d_rows, settings);
  return scaling;
}

}  // namespace

NlpScaling compute_nlp_scaling(const TNLPAdapter& adapter, std::span<const Index> jacobian_rows,
                               const Settings& settings) {
  if (settings.method == NlpScalingMethod::None) return {};
  std::optional<StartingPoint> start = query_starting_point(adapter.tnlp(), adapter.nlp_info());
  if (!start) return {};
  if (settings.method == NlpScalingMethod::UserScaling) return user_scaling(adapter, settings);
  // The gradients must be taken where the fixed variables have their fixed values, whatever the
  // starting point says about them.
  adapter.partition().insert_fixed_values(start->x);
  return gradient_based_scaling(adapter, start->x, jacobian_rows, settings);
}

}  // namespace tarsel
