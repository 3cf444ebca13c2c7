#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "tarsel/common/types.h"
#include "tarsel/linsol/factor_export.h"
#include "tarsel/linsol/kkt_triplet.h"
#include "tarsel/linsol/sym_solver_status.h"

namespace tarsel {

class DumpContext;
class Matrix;
class SymMatrix;
class TimingStatistics;
class Vector;

/// The matrix of an augmented system in the blocks x, s, c, d. A null W or diagonal is zero.
///
///     [ W_factor·W + D_x + δx·I       0           J_cᵀ           J_dᵀ      ]
///     [            0              D_s + δs·I       0              −I       ]
///     [           J_c                 0      −(D_c + δc·I)         0       ]
///     [           J_d                −I            0        −(D_d + δd·I)  ]
///
/// A well-posed system has as many negative eigenvalues as J_c and J_d have rows.
struct AugSystem {
  const Matrix& J_c;
  const Matrix& J_d;
  const SymMatrix* W = nullptr;
  double W_factor = 1.0;
  const Vector* D_x = nullptr;
  double delta_x = 0.0;
  const Vector* D_s = nullptr;
  double delta_s = 0.0;
  const Vector* D_c = nullptr;
  double delta_c = 0.0;
  const Vector* D_d = nullptr;
  double delta_d = 0.0;
};

/// The four blocks of a vector of the augmented system.
template <class Block>
struct AugBlocks {
  Block& x;
  Block& s;
  Block& c;
  Block& d;
};

using AugRhs = AugBlocks<const Vector>;
using AugSolution = AugBlocks<Vector>;

/// Copies the entries of the four blocks, one after another, to the front of `out`.
void read_flat(const AugRhs& blocks, std::span<double> out);

/// Gives the four blocks, one after another, the first of `values`.
void write_flat(const AugSolution& blocks, std::span<const double> values);

/// Factors and solves augmented systems. A solution is defined only after `Success`.
class AugSystemSolver {
 public:
  virtual ~AugSystemSolver() = default;

  /// Whether `number_of_neg_evals` and the inertia check mean anything.
  [[nodiscard]] virtual bool provides_inertia() const = 0;

  /// The number of negative eigenvalues of the last factorization that reported one.
  [[nodiscard]] virtual Index number_of_neg_evals() const = 0;

  /// The dimension of the assembled matrix; 0 if there is none to show.
  [[nodiscard]] virtual Index dim() const { return 0; }

  /// A copy of the last assembled matrix.
  [[nodiscard]] virtual std::optional<KktTriplet> kkt_triplet_snapshot() const {
    return std::nullopt;
  }

  [[nodiscard]] virtual std::optional<FactorExport> export_factor(bool /*include_values*/) const {
    return std::nullopt;
  }

  /// Makes the next factorization more accurate. False if nothing could be changed.
  virtual bool increase_quality() = 0;

  [[nodiscard]] virtual SymSolverStatus last_status() const = 0;

  /// Attaches the timers of the run, which must outlive every later solve.
  virtual void set_timing(TimingStatistics& /*timing*/) {}

  /// Attaches the diagnostics directory of the run, which must outlive every later solve.
  virtual void set_diagnostics(DumpContext& /*diagnostics*/) {}

  /// Factors the matrix and solves for `rhs`. With `check_neg_evals`, any other number of negative
  /// eigenvalues than `num_neg_evals_expected` is `WrongInertia`.
  virtual SymSolverStatus solve(const AugSystem& system, const AugRhs& rhs, const AugSolution& sol,
                                bool check_neg_evals, Index num_neg_evals_expected) = 0;

  /// Solves with the current factor if there is one, and otherwise as an unchecked `solve`.
  virtual SymSolverStatus resolve(const AugSystem& system, const AugRhs& rhs,
                                  const AugSolution& sol);

  /// Calls `solve` for each pair until one fails or the shorter list ends.
  virtual SymSolverStatus solve_many(const AugSystem& system, std::span<const AugRhs> rhs,
                                     std::span<const AugSolution> sol, bool check_neg_evals,
                                     Index num_neg_evals_expected);

  /// Solves in place with the current factor for `nrhs` right-hand sides, stored one after another
  /// in block order. Nothing if there is no factor or the solver cannot do this.
  virtual std::optional<SymSolverStatus> multi_solve_flat(const AugSystem& /*system*/,
                                                          std::span<double> /*rhs*/,
                                                          std::size_t /*nrhs*/) {
    return std::nullopt;
  }
};

}  // namespace tarsel
