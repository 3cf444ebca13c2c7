#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tarsel/common/status.h"
#include "tarsel/common/types.h"

namespace tarsel {

/// The number of a problem's first row and column.
enum class IndexStyle : std::uint8_t { C = 0, Fortran = 1 };

[[nodiscard]] constexpr Index index_base(IndexStyle style) { return static_cast<Index>(style); }

struct NlpInfo {
  Index n = 0;          ///< Variables.
  Index m = 0;          ///< Constraints.
  Index nnz_jac_g = 0;  ///< Triplets of the constraint Jacobian.
  Index nnz_h_lag = 0;  ///< Triplets of the Lagrangian's Hessian; none if not positive.
  IndexStyle index_style = IndexStyle::C;
};

struct BoundsBuffers {
  std::span<double> x_l;
  std::span<double> x_u;
  std::span<double> g_l;
  std::span<double> g_u;
};

/// The arrays of a starting point, and which of them are asked for.
struct StartingPointBuffers {
  std::span<double> x;
  std::span<double> z_l;
  std::span<double> z_u;
  std::span<double> lambda;
  bool init_x = true;
  bool init_z = false;
  bool init_lambda = false;
};

/// Asks for the positions of a sparse matrix's entries, in the problem's index style.
struct StructureRequest {
  std::span<Index> i_row;
  std::span<Index> j_col;
};

/// Asks for the values of a sparse matrix, in the order of its structure.
struct ValuesRequest {
  std::span<double> values;
};

using TripletRequest = std::variant<StructureRequest, ValuesRequest>;

/// The end of a solve, unscaled and in the problem's own numbering. At a solution
/// ∇f + Jᵀ·lambda − z_l + z_u = 0.
struct SolutionReport {
  std::span<const double> x;
  std::span<const double> z_l;
  std::span<const double> z_u;
  std::span<const double> g;
  std::span<const double> lambda;
  double obj_value = 0.0;
  SolverReturn status = SolverReturn::Unassigned;
};

/// Scaling factors for the problem to fill in; all of them are 1 on entry.
struct ScalingBuffers {
  double obj_scaling = 1.0;
  bool use_x_scaling = false;
  std::span<double> x_scaling;
  bool use_g_scaling = false;
  std::span<double> g_scaling;
};

/// The statistics of the iteration just completed.
struct IntermediateData {
  double obj_value = 0.0;
  double inf_pr = 0.0;
  double inf_du = 0.0;
  double mu = 0.0;
  double d_norm = 0.0;
  double regularization_size = 0.0;
  double alpha_du = 0.0;
  double alpha_pr = 0.0;
  Index iter_count = 0;
  Index ls_trials = 0;
  Index alg_mod = 0;
};

using StringMetaData = std::map<std::string, std::vector<std::string>>;

/// Lists with one entry for each variable or for each constraint, by key.
struct MetaData {
  StringMetaData string_meta;
  std::map<std::string, std::vector<Index>> integer_meta;
  std::map<std::string, std::vector<double>> numeric_meta;
};

/// The key of `MetaData::string_meta` under which names travel.
inline constexpr const char* kNamesKey = "idx_names";

/// A smooth nonlinear program as its author states it:
///
///     minimise f(x)   subject to   g_l ≤ g(x) ≤ g_u,   x_l ≤ x ≤ x_u.
///
/// Every array has exactly the length that `NlpInfo` implies and is lent for the call only. An
/// operation that fails answers false or nothing. `new_x` is false only if x is that of the
/// previous evaluation. No operation may call back into a solver that uses the same object.
class TNLP {
 public:
  virtual ~TNLP() = default;

  /// Asked several times in a solve; the answer must not change.
  [[nodiscard]] virtual std::optional<NlpInfo> get_nlp_info() = 0;

  /// Writes every bound. One beyond the solver's infinity threshold is absent; equal bounds fix a
  /// variable or make a constraint an equality.
  [[nodiscard]] virtual bool get_bounds_info(const BoundsBuffers& bounds) = 0;

  /// Writes the arrays that are asked for and leaves the others alone.
  [[nodiscard]] virtual bool get_starting_point(const StartingPointBuffers& start) = 0;

  [[nodiscard]] virtual std::optional<double> eval_f(std::span<const double> x, bool new_x) = 0;

  [[nodiscard]] virtual bool eval_grad_f(std::span<const double> x, bool new_x,
                                         std::span<double> grad_f) = 0;

  [[nodiscard]] virtual bool eval_g(std::span<const double> x, bool new_x, std::span<double> g) = 0;

  /// The m × n matrix ∂g/∂x. A structure request comes with an empty x.
  [[nodiscard]] virtual bool eval_jac_g(std::span<const double> x, bool new_x,
                                        const TripletRequest& request) = 0;

  /// The Hessian of obj_factor·f + Σ lambdaᵢ·gᵢ, each symmetric pair once. A structure request
  /// comes with empty x and lambda.
  [[nodiscard]] virtual bool eval_h(std::span<const double> x, bool new_x, double obj_factor,
                                    std::span<const double> lambda, bool new_lambda,
                                    const TripletRequest& request) = 0;

  /// Called at the end of each run of a solver.
  virtual void finalize_solution(const SolutionReport& solution) = 0;

  /// Puts names under `kNamesKey` into the two empty records, if the problem has any.
  [[nodiscard]] virtual bool var_con_names(MetaData& /*var_names*/, MetaData& /*con_names*/) {
    return false;
  }

  /// Consulted only for `nlp_scaling_method` "user-scaling".
  [[nodiscard]] virtual bool get_scaling_parameters(ScalingBuffers& /*scaling*/) { return false; }

  /// Marks the variables that occur in a nonlinear term of any function.
  [[nodiscard]] virtual bool nonlinear_variable_flags(std::span<bool> /*flags*/) { return false; }

  /// Marks the variables that occur in a nonlinear term of the objective.
  [[nodiscard]] virtual bool objective_nonlinear_flags(std::span<bool> /*flags*/) { return false; }

  /// Marks the constraints that have a nonlinear part.
  [[nodiscard]] virtual bool nonlinear_constraint_flags(std::span<bool> /*flags*/) { return false; }

  /// Called before the first iteration and after each one; false stops the solve.
  [[nodiscard]] virtual bool intermediate_callback(const IntermediateData& /*data*/) {
    return true;
  }
};

}  // namespace tarsel
