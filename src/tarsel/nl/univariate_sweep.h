#pragma once

#include <array>
#include <span>
#include <vector>

#include "tarsel/nl/tape.h"

/// Most summands of a large model are one short formula in one variable, repeated over an index
/// set. Such a family is evaluated as a whole, one instruction for many tapes at a time, and its
/// derivatives are carried forward with the values.
namespace tarsel::nl {

/// Smooth tapes with at most one variable that differ only in it and in their constants.
struct TapeFamily {
  Tape shape;                    ///< The first member.
  std::vector<Index> members;    ///< The numbers of the tapes.
  std::vector<Index> variables;  ///< Of each member.
  std::vector<double>
      constants;  ///< The first constant of every member, then the second, and so on.
};

/// Stands for the position of a derivative that is structurally zero.
inline constexpr Index kNoPosition = -1;

/// The families among some tapes, and where the derivatives of their members belong.
struct UnivariateTapes {
  std::vector<TapeFamily> families;
  std::vector<Index> loners;  ///< The tapes that are in no family.
  std::vector<Index> gradient_positions;
  std::vector<Index> hessian_entries;
};

/// Looks at `count` tapes from `first` on, and numbers them from 0. `hess_rows` is the Hessian's
/// pattern. The result refers to the tapes.
UnivariateTapes find_univariate_tapes(const Ragged<TapeInstr>& tapes, std::size_t first,
                                      std::size_t count, const Ragged<Index>& hess_rows);

class UnivariateSweep {
 public:
  /// One slot of so many members: its value and its first and second derivative.
  struct Jets {
    static constexpr std::size_t kLanes = 32;
    std::array<double, kLanes> value, first, second;
  };

  /// For each tape its value, or its derivative of the wanted order. A result that is not finite
  /// settles nothing: the tape is in no family, or is singular here and needs the full rules.
  std::span<const double> evaluate(const UnivariateTapes& tapes, std::span<const double> x,
                                   Derivatives wanted);

 private:
  template <Derivatives kWanted>
  void evaluate_family(const TapeFamily& family, std::span<const double> x);

  std::vector<Jets> slots_;
  std::vector<double> results_;
};

}  // namespace tarsel::nl
