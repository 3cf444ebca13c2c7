#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvex/lu/lu_factor.h"
#include "tarsel/convex/crossover/standard_form.h"

namespace tarsel::convex {

/// Bound violations, reduced costs, steps and differences of ratios up to this count as zero.
inline constexpr double kSimplexTolerance = 1e-9;

/// Where a nonbasic variable is held.
enum class VarStatus : std::uint8_t {
  Lower,
  Upper,
  Free,        ///< At 0, having no bounds.
  Superbasic,  ///< Anywhere else.
};

/// A nonbasic variable and the way that it is to move.
struct Entering {
  std::size_t variable;
  double direction;  ///< +1 or −1.
};

/// How far an entering variable can move, and what stops it.
struct RatioOutcome {
  double step;                       ///< Infinite when nothing stops it.
  std::optional<std::size_t> row{};  ///< The position that leaves; absent for a bound flip.
  VarStatus leaves_at = VarStatus::Lower;
};

/// A point that satisfies the rows of a standard form, with a basis B and its LU factors. After
/// an operation has answered false the state is of no further use.
class SimplexState {
 public:
  /// Starts with the slacks basic and the other variables at the point of their bounds nearest to
  /// `x_start`, whose missing entries are 0. Bounds must be in order. Call `restart` next.
  SimplexState(const StandardForm& form, ConstSlice x_start);

  [[nodiscard]] ConstSlice x() const { return x_; }
  /// The basic variable of each position.
  [[nodiscard]] std::span<const std::size_t> basis() const { return basis_; }
  [[nodiscard]] bool is_basic(std::size_t j) const { return !status_[j]; }
  [[nodiscard]] bool has_status(std::size_t j, VarStatus status) const {
    return status_[j] == status;
  }

  [[nodiscard]] double bound(std::size_t j, VarStatus side) const {
    return side == VarStatus::Upper ? form_.upper[j] : form_.lower[j];
  }

  /// How far variable j is above its upper bound (positive) or below its lower one (negative).
  [[nodiscard]] double violation(std::size_t j) const;

  /// The sum of the basic variables' violations.
  [[nodiscard]] double basic_infeasibility() const;

  /// Factors B afresh and recomputes the basic values.
  [[nodiscard]] bool restart() { return refactor_basis() && compute_basic_values(); }

  /// x_B = B⁻¹·(rhs − Σ xⱼ·aⱼ over the nonbasic j).
  [[nodiscard]] bool compute_basic_values();

  /// v ← B⁻ᵀ·v.
  [[nodiscard]] bool btran_vector(Slice v);

  /// d = B⁻¹·aⱼ.
  [[nodiscard]] bool ftran_column(std::size_t j, Slice d);

  /// Moves the entering variable, whose `ftran_column` is d, as far as `outcome` says: into the
  /// basis, or else onto the bound ahead of it. False for an infinite step.
  [[nodiscard]] bool apply_step(Entering entering, ConstSlice d, const RatioOutcome& outcome);

  /// Moves nonbasic variable j, which has no bounds, to 0 and holds it there.
  void hold_at_zero(std::size_t j, ConstSlice d);

 private:
  void place(std::size_t j, double value);
  void hold_at_bound(std::size_t j, VarStatus side);
  void move(std::size_t j, double change, ConstSlice d);
  bool refactor_basis();

  const StandardForm& form_;
  std::vector<double> x_;
  std::vector<std::optional<VarStatus>> status_;  ///< Absent for a basic variable.
  std::vector<std::size_t> basis_;
  std::optional<orvex::LuFactor> factor_;
};

}  // namespace tarsel::convex
