#pragma once

#include <cmath>

#include "tarsel/nl/tape.h"

/// The value and the local derivatives of every instruction, stated once for all sweeps. Nothing
/// checks a domain: the logarithm of a negative number is NaN, and travels on.
namespace tarsel::nl {

/// What the sweeps know of one slot.
struct SlotState {
  double value;
  double adjoint;  ///< The derivative of the tape's result by this slot.
};

/// One tape at one point, with the workspace for its slots.
struct TapeRun {
  Tape tape;
  SlotState* slots;
  const ExternalCall* calls;
  const double* x;

  [[nodiscard]] Slot length() const { return static_cast<Slot>(tape.size()); }
};

/// Calls an external function on the values of its slots. A failure gives NaN.
ExternalResult call_on_slots(const ExternalCall& call, const SlotState* slots, Derivatives wanted);

/// The value of an arithmetic operation. A negation ignores v.
[[gnu::always_inline]] inline double arithmetic_value(TapeOp op, double u, double v) {
  // clang-format off
  switch (op) {
    case TapeOp::Add: return u + v;
    case TapeOp::Sub: return u - v;
    case TapeOp::Mul: return u * v;
    case TapeOp::Div: return u / v;
    default:          return -u;
  }
  // clang-format on
}

double elementary_value(TapeOp op, double u);

/// The value of an instruction that is neither a leaf nor arithmetic.
double value_of_function(const TapeInstr& step, const TapeRun& run);

[[gnu::always_inline]] inline double value_of(const TapeInstr& step, const TapeRun& run) {
  if (step.op == TapeOp::Var) return run.x[step.a];
  if (step.op == TapeOp::Const) return step.constant();
  if (!is_arithmetic(step.op)) return value_of_function(step, run);
  return arithmetic_value(step.op, run.slots[step.a].value, run.slots[step.b].value);
}

/// A sweep takes the local derivatives of an instruction through two calls:
///
///     first(a, p)        its derivative by slot a is p;
///     second(a, b, p)    the derivative of that by slot b is p.
///
/// An operand that is not mentioned gets no contribution at all, not even 0 × ∞. `kOrder` says
/// which derivatives the sweep uses.
template <class Sweep>
concept DerivativeSink = requires(Sweep sweep, Slot slot, double partial) {
  sweep.first(slot, partial);
  sweep.second(slot, slot, partial);
  Sweep::kOrder;
};

/// For an arithmetic operation on the slots a and b, which hold u and v.
template <DerivativeSink Sweep>
[[gnu::always_inline]] inline void differentiate_arithmetic(TapeOp op, Slot a, Slot b, double u,
                                                            double v, const Sweep& sweep) {
  if (op == TapeOp::Mul) {
    sweep.first(a, v);
    sweep.second(a, b, 1.0);
    sweep.first(b, u);
    sweep.second(b, a, 1.0);
  } else if (op == TapeOp::Add) {
    sweep.first(a, 1.0);
    sweep.first(b, 1.0);
  } else if (op == TapeOp::Sub) {
    sweep.first(a, 1.0);
    sweep.first(b, -1.0);
  } else if (op == TapeOp::Div) {
    const double reciprocal = 1.0 / v;
    const double slope = -u * reciprocal * reciprocal;
    sweep.first(a, reciprocal);
    sweep.second(a, b, -reciprocal * reciprocal);
    sweep.first(b, slope);
    sweep.second(b, a, -reciprocal * reciprocal);
    sweep.second(b, b, -2.0 * slope * reciprocal);
  } else {
    sweep.first(a, -1.0);
  }
}

/// f′(u) and f″(u).
struct Slopes {
  double first;
  double second;
};

/// For an elementary function of one operand u, with the value y.
Slopes slopes_of(TapeOp op, double u, double y);

template <DerivativeSink Sweep>
void differentiate_power(const TapeInstr& step, double y, const TapeRun& run, const Sweep& sweep) {
  constexpr bool kSecondOrder = Sweep::kOrder == Derivatives::Second;
  const double u = run.slots[step.a].value;
  const double e = run.slots[step.b].value;
  const bool exponent_varies = run.tape[step.b].op != TapeOp::Const;
  const bool has_logarithm = exponent_varies && u > 0.0;
  const double log_u = has_logarithm ? std::log(u) : 0.0;

  // At a zero base the second derivative is unbounded below the exponent 2, and is left out.
  if (!kSecondOrder || u != 0.0 || e >= 2.0) {
    // A wide tape is swept many times, so the value is reused unless it has left the range.
    const double lower = std::isnormal(y) ? y / u : std::pow(u, e - 1.0);
    if (e != 0.0) sweep.first(step.a, e * lower);
    if (kSecondOrder && e != 0.0) {
      const double lowest = u != 0.0 ? lower / u : std::pow(u, e - 2.0);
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
void differentiate_atan2(const TapeInstr& step, const TapeRun& run, const Sweep& sweep) {
  const double u = run.slots[step.a].value;
  const double v = run.slots[step.b].value;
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
void differentiate_call(const ExternalCall& call, const TapeRun& run, const Sweep& sweep) {
  const ExternalResult result = call_on_slots(call, run.slots, Sweep::kOrder);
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

/// The instructions that `value_of_function` evaluates. They are kept out of line, with a copy of
/// the sweep, so that the loops over arithmetic stay small and hold their state in registers.
template <DerivativeSink Sweep>
[[gnu::noinline]] void differentiate_function(Slot k, const TapeRun& run, Sweep sweep) {
  using enum TapeOp;
  const TapeInstr& step = run.tape[k];
  const double y = run.slots[k].value;
  switch (step.op) {
    case Compare:
    case And:
    case Or:
    case Not:
      break;
    case Min:
    case Max:
    case IfThenElse:
      sweep.first(chosen_operand(step, run.slots), 1.0);
      break;
    case Abs:
      sweep.first(step.a, run.slots[step.a].value >= 0.0 ? 1.0 : -1.0);
      break;
    case Pow:
      differentiate_power(step, y, run, sweep);
      break;
    case Atan2:
      differentiate_atan2(step, run, sweep);
      break;
    case External:
      differentiate_call(run.calls[step.a], run, sweep);
      break;
    default:
      if (step.op == Sqrt && !(y > 0.0)) break;
      const Slopes slopes = slopes_of(step.op, run.slots[step.a].value, y);
      sweep.first(step.a, slopes.first);
      sweep.second(step.a, step.a, slopes.second);
  }
}

/// Tells the sweep the local derivatives of instruction k, whose value is known, or else through
/// `variable(step)` that it loads a variable.
template <DerivativeSink Sweep>
[[gnu::always_inline]] inline void differentiate(Slot k, const TapeRun& run, const Sweep& sweep) {
  const TapeInstr step = run.tape[k];
  if (step.op == TapeOp::Var) return sweep.variable(step);
  if (step.op == TapeOp::Const) return;
  if (!is_arithmetic(step.op)) return differentiate_function(k, run, sweep);
  differentiate_arithmetic(step.op, step.a, step.b, run.slots[step.a].value,
                           run.slots[step.b].value, sweep);
}

}  // namespace tarsel::nl
