/*
 * Declares the Python-facing owner of one `NlModel`. Sizes are read once at construction and
 * answered from `sizes_`, while the other properties are read through the model on demand. Python
 * methods take raw `Object` arguments, whose conversion and checking happen in the definitions.
 * All methods are const, and a change of bounds or starting point yields a new object.
 */
#pragma once

#include <string>
#include <utility>

#include "tarsel/nl/nl_model.h"
#include "tarsel/py/binding/instance.h"

namespace tarsel::py {

/// Python's `NlProblem`: a .nl model that can be evaluated and copied, but never changed.
class PyNlProblem {
 public:
  static constexpr Binding kBinding{.name = "NlProblem",
                                    .module = "tarsel",
                                    .unsendable_name = "_tarsel::nl_problem::PyNlProblem"};

  // Members are initialized in declaration order, so `sizes_` is computed from the member `model_`
  // after the parameter has been moved into it. Declaring `sizes_` first would read an
  // unconstructed model.
  explicit PyNlProblem(nl::NlModel model) : model_(std::move(model)), sizes_(model_.sizes()) {}

  // The reference is valid only while this object lives. A batch solve copies the model through it
  // instead of solving on this one.
  [[nodiscard]] const nl::NlModel& model() const { return model_; }

  [[nodiscard]] Index n() const { return sizes_.n; }
  [[nodiscard]] Index m() const { return sizes_.m; }
  [[nodiscard]] Index nnz_jac() const { return sizes_.nnz_jac_g; }
  [[nodiscard]] Index nnz_hess() const { return sizes_.nnz_h_lag; }
  [[nodiscard]] bool minimize() const { return model_.file().minimize; }
  [[nodiscard]] double obj_constant() const { return model_.compiled().obj_constant; }
  // This and the other span accessors return views, so a caller must not keep one beyond the life
  // of this object.
  [[nodiscard]] std::span<const double> x0() const { return model_.x0(); }
  [[nodiscard]] std::span<const double> x_l() const { return model_.x_l(); }
  [[nodiscard]] std::span<const double> x_u() const { return model_.x_u(); }
  [[nodiscard]] std::span<const double> g_l() const { return model_.g_l(); }
  [[nodiscard]] std::span<const double> g_u() const { return model_.g_u(); }
  [[nodiscard]] std::span<const std::string> var_names() const { return model_.file().var_names; }
  [[nodiscard]] std::span<const std::string> con_names() const { return model_.file().con_names; }
  [[nodiscard]] std::string repr() const;

  [[nodiscard]] double objective(const Object& x) const;
  [[nodiscard]] Object gradient(const Object& x) const;
  [[nodiscard]] Object constraints(const Object& x) const;
  [[nodiscard]] Object jacobian_structure() const;
  [[nodiscard]] Object jacobian(const Object& x) const;
  [[nodiscard]] Object hessian_structure() const;
  [[nodiscard]] Object hessian(const Object& x, const Object& lam, double obj_factor) const;
  [[nodiscard]] PyNlProblem variant(const Object& x0, const Object& x_l, const Object& x_u,
                                    const Object& g_l, const Object& g_u) const;

 private:
  /// Evaluation changes only the model's workspaces, and never runs Python code in between.
  mutable nl::NlModel model_;
  // A cached copy that no method updates. It stays right because nothing here replaces `model_`
  // after construction.
  NlpInfo sizes_;
};

}  // namespace tarsel::py
