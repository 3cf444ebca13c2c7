/*
 * Holds the numerical rules for instructions other than leaves and plain arithmetic: their values,
 * and the first and second derivatives of functions of one operand. The derivative rules take the
 * operand together with the value already computed, so that many of them need no further call of
 * the mathematical library. Most of the rest reduce to the derivative being a reciprocal, or a
 * reciprocal root, of a simple expression q. Results outside a function's domain are passed on as
 * they come.
 */
#include "tarsel/nl/tape_rules.h"

#include <numbers>

#include "base/check.h"

namespace tarsel::nl {
namespace {

constexpr double kLn10 = std::numbers::ln10;

double truth(bool holds) { return holds ? 1.0 : 0.0; }

// With a NaN on either side every comparison fails except Ne, which holds.
bool compare(CompareKind kind, double u, double v) {
  // clang-format off
  switch (kind) {
    case CompareKind::Lt: return u < v;
    case CompareKind::Le: return u <= v;
    case CompareKind::Eq: return u == v;
    case CompareKind::Ge: return u >= v;
    case CompareKind::Gt: return u > v;
    case CompareKind::Ne: return u != v;
  }
  // clang-format on
  base::unreachable("unknown comparison");
}

/// For f′ = 1/√q, where q′(u)/2 = `half_rate`.
Slopes inverse_root(double q, double half_rate) {
  const double first = 1.0 / std::sqrt(q);
  // The derivative of q^(-1/2) is -(q′/2) / (q √q). For the arcsine at 0.6, q is 0.64 and the half
  // rate -0.6, which gives 1.25 and 1.171875.
  return {first, -half_rate * first / q};
}

/// For f′ = 1/q, where q′(u) = `rate`.
Slopes inverse(double q, double rate) {
  const double first = 1.0 / q;
  // For the logarithm at 2, q is 2 and its rate 1, which gives the slopes 0.5 and -0.25.
  return {first, -rate * first * first};
}

Slopes negated(Slopes slopes) { return {-slopes.first, -slopes.second}; }

}  // namespace

ExternalResult call_on_slots(const ExternalCall& call, const SlotState* slots, Derivatives wanted) {
  std::vector<ExternalArgValue> values;
  // The arguments keep their order, numbers and strings mixed, whereas derivatives refer to the
  // numeric ones alone.
  for (const ExternalArg& arg : call.args) {
    if (const Slot* slot = std::get_if<Slot>(&arg)) {
      values.emplace_back(slots[*slot].value);
    } else {
      values.emplace_back(std::get<std::string>(arg));
    }
  }
  return call.function.library->call_external_or_nan(call.function.name, values, wanted);
}

double elementary_value(TapeOp op, double u) {
  using enum TapeOp;
  // clang-format off
  switch (op) {
    case Sqrt:  return std::sqrt(u);
    case Exp:   return std::exp(u);
    case Log:   return std::log(u);
    case Log10: return std::log10(u);
    case Sin:   return std::sin(u);
    case Cos:   return std::cos(u);
    case Tan:   return std::tan(u);
    case Atan:  return std::atan(u);
    case Acos:  return std::acos(u);
    case Sinh:  return std::sinh(u);
    case Cosh:  return std::cosh(u);
    case Tanh:  return std::tanh(u);
    case Asin:  return std::asin(u);
    case Acosh: return std::acosh(u);
    case Asinh: return std::asinh(u);
    // Uses atanh u = ½ ln((1 + u) / (1 - u)), with the quotient written as 1 + 2u / (1 - u). At
    // 0.5 that is ½ ln 3, and for tiny u log1p keeps the digits that adding 1 would lose.
    case Atanh: return 0.5 * std::log1p((u + u) / (1.0 - u));
    default:    base::unreachable("value of no elementary function");
  }
  // clang-format on
}

double value_of_function(const TapeInstr& step, const TapeRun& run) {
  using enum TapeOp;
  // This comes before any slot is read, because here the word a numbers a call and not a slot.
  if (step.op == External)
    return call_on_slots(run.calls[step.a], run.slots, Derivatives::None).value;
  const double u = run.slots[step.a].value;
  const double v = run.slots[step.b].value;  // Slot 0 where there is no second operand.
  // clang-format off
  switch (step.op) {
    case Pow:     return std::pow(u, v);
    case Abs:     return std::abs(u);
    case Atan2:   return std::atan2(u, v);
    case Compare: return truth(compare(step.kind, u, v));
    case And:     return truth(u != 0.0 && v != 0.0);
    case Or:      return truth(u != 0.0 || v != 0.0);
    case Not:     return truth(u == 0.0);
    case Min:
    case Max:
    // A tape has no jumps, so both branches of a condition have been computed by now and this
    // merely picks one.
    case IfThenElse: return run.slots[chosen_operand(step, run.slots)].value;
    default:      return elementary_value(step.op, u);
  }
  // clang-format on
}

Slopes slopes_of(TapeOp op, double u, double y) {
  using enum TapeOp;
  // clang-format off
  switch (op) {
    // The second slope is -¼ u^(-3/2), written with y = √u. At u = 4 the pair is 0.25 and
    // -0.03125, and at zero neither slope is finite.
    case Sqrt:  return {0.5 / y, -0.25 / (y * u)};
    case Exp:   return {y, y};
    case Log:   return inverse(u, 1.0);
    case Log10: return inverse(u * kLn10, kLn10);
    case Sin:   return {std::cos(u), -y};
    case Cos:   return {-std::sin(u), -y};
    case Tan:   return {1.0 + y * y, 2.0 * y * (1.0 + y * y)};
    case Sinh:  return {std::cosh(u), y};
    case Cosh:  return {std::sinh(u), y};
    case Tanh:  return {1.0 - y * y, -2.0 * y * (1.0 - y * y)};
    case Asin:  return inverse_root(1.0 - u * u, -u);
    case Acos:  return negated(inverse_root(1.0 - u * u, -u));
    case Atan:  return inverse(1.0 + u * u, 2.0 * u);
    case Asinh: return inverse_root(u * u + 1.0, u);
    case Acosh: return inverse_root(u * u - 1.0, u);
    case Atanh: return inverse(1.0 - u * u, -2.0 * u);
    default:    base::unreachable("slopes of no elementary function");
  }
  // clang-format on
}

}  // namespace tarsel::nl
