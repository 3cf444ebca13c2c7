#pragma once

#include <cmath>
#include <numbers>

#include "base/extrema.h"
#include "tarsel/nl/tape.h"

/// The value and the local derivatives of every instruction, stated once for all sweeps. Nothing
/// checks a domain: the logarithm of a negative number is NaN, and travels on.
namespace tarsel::nl {

/// What the sweeps know of one slot.
struct SlotState {
  double value;
  double adjoint;  ///< The derivative of the tape's result by this slot.
};

/// What an instruction can see: its tape, the slots before it, the calls and the point.
struct SweepInputs {
  const TapeInstr* tape;
  const SlotState* slots;
  const ExternalCall* calls;
  const double* x;
};

/// Calls an external function on the values of its slots. A failure gives NaN.
ExternalResult call_on_slots(const ExternalCall& call, const SlotState* slots, Derivatives wanted);

/// The value of an instruction other than a leaf or one of the four arithmetic operations.
double value_of_function(const TapeInstr& step, SweepInputs in);

[[gnu::always_inline]] inline double value_of(const TapeInstr& step, SweepInputs in) {
  const SlotState* slots = in.slots;
  // clang-format off
  switch (step.op) {
    case TapeOp::Const: return step.constant();
    case TapeOp::Var:   return in.x[step.a];
    case TapeOp::Add:   return slots[step.a].value + slots[step.b].value;
    case TapeOp::Sub:   return slots[step.a].value - slots[step.b].value;
    case TapeOp::Mul:   return slots[step.a].value * slots[step.b].value;
    case TapeOp::Div:   return slots[step.a].value / slots[step.b].value;
    case TapeOp::Neg:   return -slots[step.a].value;
    default:            return value_of_function(step, in);
  }
  // clang-format on
}

/// A sweep takes the local derivatives of an instruction through three calls:
///
///     variable(step)        the instruction loads a variable;
///     first(a, p)           its derivative by slot a is p;
///     second(a, b, p)       the derivative of that by slot b is p.
///
/// An operand that is not mentioned gets no contribution at all, not even 0 × ∞. `kOrder` says
/// which derivatives the sweep uses.
template <class Sweep>
concept DerivativeSink = requires(Sweep sweep, TapeInstr step, Slot slot, double partial) {
  sweep.variable(step);
  sweep.first(slot, partial);
  sweep.second(slot, slot, partial);
  Sweep::kOrder;
};

/// f′(u) and f″(u).
struct Slopes {
  double first;
  double second;
};

/// For an elementary function of one operand u, with the value y.
Slopes slopes_of(TapeOp op, double u, double y);

template <DerivativeSink Sweep>
void differentiate_power(const TapeInstr& step, double y, SweepInputs in, Sweep& sweep) {
  constexpr bool kSecondOrder = Sweep::kOrder == Derivatives::Second;
  const double u = in.slots[step.a].value;
  const double e = in.slots[step.b].value;
  const bool exponent_varies = in.tape[step.b].op != TapeOp::Const;
  const bool has_logarithm = exponent_varies && u > 0.0;
  const double log_u = has_logarithm ? std::log(u) : 0.0;

  // At a zero base the second derivative is unbounded below the exponent 2, and is left out.
  if (!kSecondOrder || u != 0.0 || e >= 2.0) {
    const double lower = std::pow(u, e - 1.0);
    if (e != 0.0) sweep.first(step.a, e * lower);
    if (kSecondOrder && e != 0.0) {
      const double lowest = u > 0.0 ? lower / u : std::pow(u, e - 2.0);
      sweep.second(step.a, step.a, e * (e - 1.0) * lowest);
    }
    if (exponent_varies) sweep.second(step.a, step.b, lower + e * lower * log_u);
  }
  if (has_logarithm) {
    sweep.first(step.b, log_u * y);
    sweep.second(step.b, step.a, (log_u * e + 1.0) * y / u);
    sweep.second(step.b, step.b, log_u * log_u * y);
  }
}

template <DerivativeSink Sweep>
void differentiate_atan2(const TapeInstr& step, SweepInputs in, Sweep& sweep) {
  const double u = in.slots[step.a].value;
  const double v = in.slots[step.b].value;
  const double r = u * u + v * v;
  const double mixed = (u * u - v * v) / (r * r);
  const double pure = 2.0 * u * v / (r * r);
  sweep.first(step.a, v / r);
  sweep.second(step.a, step.a, -pure);
  sweep.second(step.a, step.b, mixed);
  sweep.first(step.b, -u / r);
  sweep.second(step.b, step.a, mixed);
  sweep.second(step.b, step.b, pure);
}

template <DerivativeSink Sweep>
void differentiate_call(const ExternalCall& call, SweepInputs in, Sweep& sweep) {
  const ExternalResult result = call_on_slots(call, in.slots, Sweep::kOrder);
  const std::vector<Slot>& args = call.numeric_args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    sweep.first(args[i], result.derivs[i]);
    if constexpr (Sweep::kOrder == Derivatives::Second) {
      for (std::size_t j = 0; j < args.size(); ++j) {
        sweep.second(args[i], args[j], result.second_derivative(i, j));
      }
    }
  }
}

/// The operand whose value a `Min`, `Max` or `IfThenElse` takes. A tie goes to the first operand,
/// and a number wins over NaN.
inline Slot chosen_operand(const TapeInstr& step, const SlotState* slots) {
  const double u = slots[step.a].value;
  const double v = slots[step.b].value;
  if (step.op == TapeOp::IfThenElse) return u != 0.0 ? step.b : step.c;
  const bool first_wins = step.op == TapeOp::Min ? u <= v : u >= v;
  return first_wins || std::isnan(v) ? step.a : step.b;
}

/// The instructions that `value_of_function` evaluates. It is kept out of line, and works on a
/// copy of the sweep, so that the loops over arithmetic keep their state in registers.
template <DerivativeSink Sweep>
[[gnu::noinline]] Sweep differentiate_function(Slot k, SweepInputs in, Sweep sweep) {
  using enum TapeOp;
  const TapeInstr& step = in.tape[k];
  const double y = in.slots[k].value;
  switch (step.op) {
    case Compare:
    case And:
    case Or:
    case Not:
      break;
    case Min:
    case Max:
    case IfThenElse:
      sweep.first(chosen_operand(step, in.slots), 1.0);
      break;
    case Abs:
      sweep.first(step.a, in.slots[step.a].value >= 0.0 ? 1.0 : -1.0);
      break;
    case Pow:
      differentiate_power(step, y, in, sweep);
      break;
    case Atan2:
      differentiate_atan2(step, in, sweep);
      break;
    case External:
      differentiate_call(in.calls[step.a], in, sweep);
      break;
    default:
      if (step.op == Sqrt && !(y > 0.0)) break;
      const Slopes slopes = slopes_of(step.op, in.slots[step.a].value, y);
      sweep.first(step.a, slopes.first);
      sweep.second(step.a, step.a, slopes.second);
  }
  return sweep;
}

/// Tells the sweep the local derivatives of instruction k, whose value is known.
template <DerivativeSink Sweep>
[[gnu::always_inline]] inline void differentiate(Slot k, SweepInputs in, Sweep& sweep) {
  const TapeInstr step = in.tape[k];
  switch (step.op) {
    case TapeOp::Const:
      break;
    case TapeOp::Var:
      sweep.variable(step);
      break;
    case TapeOp::Add:
      sweep.first(step.a, 1.0);
      sweep.first(step.b, 1.0);
      break;
    case TapeOp::Sub:
      sweep.first(step.a, 1.0);
      sweep.first(step.b, -1.0);
      break;
    case TapeOp::Neg:
      sweep.first(step.a, -1.0);
      break;
    case TapeOp::Mul:
      sweep.first(step.a, in.slots[step.b].value);
      sweep.second(step.a, step.b, 1.0);
      sweep.first(step.b, in.slots[step.a].value);
      sweep.second(step.b, step.a, 1.0);
      break;
    case TapeOp::Div: {
      const double reciprocal = 1.0 / in.slots[step.b].value;
      const double slope = -in.slots[step.a].value * reciprocal * reciprocal;
      sweep.first(step.a, reciprocal);
      sweep.second(step.a, step.b, -reciprocal * reciprocal);
      sweep.first(step.b, slope);
      sweep.second(step.b, step.a, -reciprocal * reciprocal);
      sweep.second(step.b, step.b, -2.0 * slope * reciprocal);
      break;
    }
    default:
      sweep = differentiate_function(k, in, sweep);
  }
}

}  // namespace tarsel::nl
