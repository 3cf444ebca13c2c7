/*
 * Answers a solver's callbacks for a compiled model. For function values and first derivatives the
 * sweeper runs the nonlinear tapes and the linear terms are added on top; the Hessian needs the
 * tapes alone. Jacobian and Hessian calls ask either for positions or for values, and both answers
 * follow the same compiled pattern, so the k-th value belongs to the k-th position. Objective
 * results change sign when the file maximises. The starting point and bounds come from the model's
 * own vectors, which a variation may have replaced.
 */
#include "tarsel/nl/nl_model.h"

#include <algorithm>

#include "base/check.h"
#include "base/format.h"

namespace tarsel::nl {
namespace {

// Sets a lower limit, so a longer array than the model needs is accepted; `require_length` wants
// an exact match.
void require_room(std::size_t given, std::size_t needed) {
  if (given < needed) [[unlikely]] {
    base::fail(base::format("NlModel: an array has {} entries, but needs {}", given, needed));
  }
}

void require_length(std::size_t given, std::size_t expected) {
  if (given != expected) {
    base::fail(base::format("NlModel: an array has {} entries, not {}", given, expected));
  }
}

void copy_whole(std::span<const double> source, std::span<double> destination) {
  require_length(destination.size(), source.size());
  std::ranges::copy(source, destination.begin());
}

double linear_value(std::span<const LinearTerm> terms, std::span<const double> x) {
  // Negative zero is the start that changes nothing: adding -0.0 to -0.0 keeps the sign, while
  // adding 0.0 would lose it. A row without linear terms thus leaves its nonlinear value exactly
  // as it was.
  double sum = -0.0;
  for (const LinearTerm& term : terms) sum += term.coef * x[term.var];
  return sum;
}

// Row lists {0, 2} and {1} give i_row 0, 0, 1 and j_col 0, 2, 1. Entries past the pattern stay as
// they were.
void write_triplets(const Ragged<Index>& rows, const StructureRequest& request) {
  require_room(std::min(request.i_row.size(), request.j_col.size()), rows.items().size());
  for (std::size_t row = 0; row < rows.size(); ++row) {
    std::ranges::fill(request.i_row.subspan(rows.start(row), rows[row].size()), row);
  }
  std::ranges::copy(rows.items(), request.j_col.begin());
}

/// The part of a request for values that a pattern fills, set to zero.
std::span<double> cleared_values(const Ragged<Index>& rows, const TripletRequest& request) {
  const std::span<double> values = std::get<ValuesRequest>(request).values;
  require_room(values.size(), rows.items().size());
  std::ranges::fill(values.first(rows.items().size()), 0.0);
  return values.first(rows.items().size());
}

}  // namespace

// `compiled` must not be null. The initialisers read it through `file()`, which works because the
// class declares `compiled_` ahead of the other members.
NlModel::NlModel(std::shared_ptr<const CompiledModel> compiled)
    : compiled_(std::move(compiled)),
      x0_(file().x0),
      x_l_(file().x_l),
      x_u_(file().x_u),
      g_l_(file().g_l),
      g_u_(file().g_u),
      sweeper_(compiled_->tape_set, compiled_->max_ops) {}

// Works on a copy, so a wrong length leaves this model untouched. The starting multipliers cannot
// be varied; they stay those of the file.
base::Expected<NlModel, std::string> NlModel::apply_variation(NlVariation variation) const {
  NlModel copy = *this;
  copy.final_x_.reset();
  copy.final_obj_ = 0.0;

  struct Field {
    std::string_view name;
    std::optional<std::vector<double>>& given;
    std::vector<double>& own;
  };
  // The references bind to `variation`, which this call owns, so its vectors can be moved out.
  // Lengths are checked in this order, and the first wrong one is reported.
  for (const Field& field :
       {Field{"x0", variation.x0, copy.x0_}, Field{"x_l", variation.x_l, copy.x_l_},
        Field{"x_u", variation.x_u, copy.x_u_}, Field{"g_l", variation.g_l, copy.g_l_},
        Field{"g_u", variation.g_u, copy.g_u_}}) {
    if (!field.given) continue;
    if (field.given->size() != field.own.size()) {
      return base::Unexpected{base::format("NlVariation.{} has length {}, expected {}", field.name,
                                           field.given->size(), field.own.size())};
    }
    field.own = std::move(*field.given);
  }
  return copy;
}

NlpInfo NlModel::sizes() const {
  return {.n = static_cast<Index>(file().n),
          .m = static_cast<Index>(file().m),
          .nnz_jac_g = static_cast<Index>(compiled_->jac_rows.items().size()),
          .nnz_h_lag = static_cast<Index>(compiled_->hess_rows.items().size())};
}

bool NlModel::get_bounds_info(const BoundsBuffers& bounds) {
  copy_whole(x_l_, bounds.x_l);
  copy_whole(x_u_, bounds.x_u);
  // Without constraints the g arrays are not looked at, so their lengths do not matter.
  if (file().m > 0) {
    copy_whole(g_l_, bounds.g_l);
    copy_whole(g_u_, bounds.g_u);
  }
  return true;
}

bool NlModel::get_starting_point(const StartingPointBuffers& start) {
  copy_whole(x0_, start.x);
  if (start.init_lambda) copy_whole(file().lambda0, start.lambda);
  return true;
}

std::optional<double> NlModel::eval_f(std::span<const double> x, bool /*new_x*/) {
  require_room(x.size(), file().n);
  double f = 0.0;
  sweeper_.evaluate(compiled_->objective, x, {&f, 1});
  f += linear_value(file().obj_linear, x);
  return file().minimize ? f : -f;
}

bool NlModel::eval_grad_f(std::span<const double> x, bool /*new_x*/, std::span<double> grad_f) {
  require_room(std::min(x.size(), grad_f.size()), file().n);
  // The sweep and the linear loop both accumulate, so the array has to start at zero. Negation
  // comes last to cover both parts.
  std::ranges::fill(grad_f, 0.0);
  sweeper_.add_gradients(compiled_->objective, x, grad_f);
  for (const LinearTerm& term : file().obj_linear) grad_f[term.var] += term.coef;
  if (!file().minimize) {
    for (double& entry : grad_f) entry = -entry;
  }
  return true;
}

bool NlModel::eval_g(std::span<const double> x, bool /*new_x*/, std::span<double> g) {
  require_room(x.size(), file().n);
  require_room(g.size(), file().m);
  sweeper_.evaluate(compiled_->constraints, x, g);
  for (std::size_t row = 0; row < file().m; ++row)
    g[row] += linear_value(file().con_linear[row], x);
  return true;
}

bool NlModel::eval_jac_g(std::span<const double> x, bool /*new_x*/, const TripletRequest& request) {
  if (const auto* structure = std::get_if<StructureRequest>(&request)) {
    write_triplets(compiled_->jac_rows, *structure);
    return true;
  }
  const std::span<double> values = cleared_values(compiled_->jac_rows, request);
  sweeper_.add_gradients(compiled_->constraints, point_or_start(x), values);
  // `jac_linear` runs parallel to the pattern, with one constant for each position.
  for (std::size_t k = 0; k < values.size(); ++k) values[k] += compiled_->jac_linear[k];
  return true;
}

bool NlModel::eval_h(std::span<const double> x, bool /*new_x*/, double obj_factor,
                     std::span<const double> lambda, bool /*new_lambda*/,
                     const TripletRequest& request) {
  if (const auto* structure = std::get_if<StructureRequest>(&request)) {
    write_triplets(compiled_->hess_rows, *structure);
    return true;
  }
  const std::span<double> values = cleared_values(compiled_->hess_rows, request);
  const std::span<const double> point = point_or_start(x);
  // The multipliers keep their sign, because constraints are presented as the file states them.
  // With obj_factor 2 a maximised objective gets the weight -2.
  const double weight = file().minimize ? obj_factor : -obj_factor;
  // Both sweeps add into the same values, which is why these were cleared once beforehand and must
  // not be cleared in between.
  sweeper_.add_hessians(compiled_->objective, point, {&weight, 1}, compiled_->coloring, values);
  if (lambda.empty()) return true;
  require_room(lambda.size(), file().m);
  sweeper_.add_hessians(compiled_->constraints, point, lambda, compiled_->coloring, values);
  return true;
}

void NlModel::finalize_solution(const SolutionReport& solution) {
  final_x_.emplace(solution.x.begin(), solution.x.end());
  final_obj_ = solution.obj_value;
}

bool NlModel::var_con_names(MetaData& var_names, MetaData& con_names) {
  if (!file().var_names.empty()) var_names.string_meta[kNamesKey] = file().var_names;
  if (!file().con_names.empty()) con_names.string_meta[kNamesKey] = file().con_names;
  return !file().var_names.empty() || !file().con_names.empty();
}

bool NlModel::nonlinear_variable_flags(std::span<bool> flags) {
  // Has to come first because it clears the flags; the variables of the constraints are then added
  // to those of the objective.
  objective_nonlinear_flags(flags);
  file().expressions.collect_variables(file().con_exprs, flags);
  return true;
}

bool NlModel::objective_nonlinear_flags(std::span<bool> flags) {
  std::ranges::fill(flags, false);
  file().expressions.collect_variables({&file().obj_expr, 1}, flags);
  return true;
}

bool NlModel::nonlinear_constraint_flags(std::span<bool> flags) {
  // Here the model's rows are what must be long enough, because the loop runs over the flags and
  // indexes `con_exprs`. Fewer flags than rows are accepted and describe the first rows.
  require_room(file().m, flags.size());
  for (std::size_t row = 0; row < flags.size(); ++row) {
    const NlExpr& body = file().expressions[file().con_exprs[row]];
    // A constant body counts as linear only if it is zero: 0 gives false, 5 gives true.
    flags[row] = body.kind != ExprKind::Const || body.value != 0.0;
  }
  return true;
}

// `eval_f`, `eval_grad_f` and `eval_g` do not come through here and refuse an empty x unless n is
// 0.
std::span<const double> NlModel::point_or_start(std::span<const double> x) const {
  if (x.empty()) return x0_;
  require_room(x.size(), file().n);
  return x;
}

base::Expected<NlModel, std::string> build_nl_model(NlFile file) {
  auto compiled = compile_model(std::move(file));
  if (!compiled) return base::Unexpected{std::move(compiled.error())};
  return NlModel(std::move(*compiled));
}

}  // namespace tarsel::nl
