/*
 * Compiles a parsed file into the shared, read-only structure that evaluation runs on.
 * `compile_tapes` must come first, since the later steps read the tapes it writes: the constant of
 * the objective, the Hessian pattern, the coloring and the layout of the Jacobian. The coloring
 * and the search for univariate tapes also need the Hessian pattern. A refusal on the way ends the
 * compilation and comes back from `compile_model` as the error text.
 */
#include "tarsel/nl/compiled_model.h"

#include <algorithm>

#include "base/environment.h"
#include "base/utf8.h"
#include "tarsel/nl/hessian_pattern.h"
#include "tarsel/nl/index_set.h"
#include "tarsel/nl/refusal.h"
#include "tarsel/nl/tape_compiler.h"
#include "tarsel/nl/tape_sweeper.h"

namespace tarsel::nl {
namespace {

bool loads_variable(const TapeInstr& step) { return step.op == TapeOp::Var; }

// Collects ids from the objective and the constraints alone, so a function that is declared but
// called from neither needs no library.
ExternalRegistry resolve_called_functions(const NlFile& file) {
  std::set<FunctionId> ids;
  file.expressions.collect_external_ids({&file.obj_expr, 1}, ids);
  file.expressions.collect_external_ids(file.con_exprs, ids);
  auto registry = resolve_externals(file.funcs, ids);
  if (!registry) refuse("{}", registry.error());
  return std::move(*registry);
}

void compile_tapes(CompiledModel& model) {
  const NlFile& file = model.file;
  const ExternalRegistry registry = resolve_called_functions(file);
  SummandSplitter splitter(file.expressions);
  TapeCompiler compiler(file.expressions, registry, model.tape_set);
  const auto compile_group = [&](std::span<const ExprId> bodies) {
    FunctionGroup group{.first_tape = model.tape_set.tapes.size()};
    for (const ExprId body : bodies) {
      for (const Summand summand : splitter.split_summands(body)) compiler.compile_tape(summand);
      // Stores the end of the body's tapes, counted from the group's first: bodies of 2 and 3
      // summands push 2 and 5. `lay_out_jacobian` takes row r as `starts[r]` to `starts[r + 1]`.
      group.starts.push_back(model.tape_set.tapes.size() - group.first_tape);
    }
    return group;
  };
  // The objective goes first, so its tapes are numbered from 0, as `objective_constant` assumes.
  model.objective = compile_group({&file.obj_expr, 1});
  model.constraints = compile_group(file.con_exprs);
  model.max_ops = model.tape_set.tapes.longest();
}

double objective_constant(const CompiledModel& model) {
  TapeSweeper sweeper(model.tape_set, model.max_ops);
  double sum = 0.0;
  for (std::size_t t = 0; t < model.objective.tape_count(); ++t) {
    if (std::ranges::none_of(model.tape_set.tapes[t], loads_variable)) {
      // An empty point is enough, because the tape loads no variable.
      sum += sweeper.eval_tape(t, {});
    }
  }
  return sum;
}

/// Numbers the Jacobian's entries row by row, and tells every term which of them it adds to.
void lay_out_jacobian(CompiledModel& model) {
  const NlFile& file = model.file;
  const FunctionGroup& rows = model.constraints;
  IndexSet variables(file.n);
  // Only the slots of the current row's variables are read, and each row rewrites them first, so
  // nothing needs clearing between rows.
  std::vector<Index> entry_of(file.n);
  for (std::size_t row = 0; row < file.m; ++row) {
    const auto steps = model.tape_set.tapes.joined(rows.first_tape + rows.starts[row],
                                                   rows.first_tape + rows.starts[row + 1]);
    variables.clear();
    for (const LinearTerm& term : file.con_linear[row]) variables.insert(term.var);
    for (const TapeInstr& step : steps) {
      if (loads_variable(step)) variables.insert(step.a);
    }

    // The check precedes the numbering, whose cast to `Index` could otherwise cut a number short.
    require_countable(model.jac_linear.size() + variables.size(), "Jacobian entries");
    model.jac_rows.push_back(variables.ascending());
    // Entries run on across rows: variables {0, 2} in row 0 get entries 0 and 1, then {1, 2} in
    // row 1 get 2 and 3.
    for (const Index variable : model.jac_rows[row]) {
      entry_of[variable] = static_cast<Index>(model.jac_linear.size());
      model.jac_linear.push_back(0.0);
    }
    // Repeated terms of one variable add up, so coefficients 2 and 3 leave 5. A variable that only
    // the tapes load keeps 0.
    for (const LinearTerm& term : file.con_linear[row]) {
      model.jac_linear[entry_of[term.var]] += term.coef;
    }
    for (TapeInstr& step : steps) {
      if (loads_variable(step)) step.b = entry_of[step.a];
    }
  }
}

void print_tape_statistics(const CompiledModel& model) {
  const auto average = [](std::size_t total, std::size_t count) {
    // A count of 0 divides by 1, so a model without tapes prints 0 and not NaN.
    return static_cast<double>(total) / static_cast<double>(std::max<std::size_t>(count, 1));
  };
  const std::size_t summands = model.tape_set.tapes.size();
  const std::size_t of_objective = model.objective.tape_count();
  const std::size_t total_ops = model.tape_set.tapes.items().size();
  const std::size_t nnz_h = model.hess_rows.items().size();
  base::print_error(
      "[tape stats] summands={} (obj={} con={}) total_ops={} avg_ops={:.1f} max_ops={} "
      "n_colors={} avg_decode_per_color={:.1f} nnz_h={}\n",
      summands, of_objective, summands - of_objective, total_ops, average(total_ops, summands),
      model.max_ops, model.coloring.n_colors, average(nnz_h, model.coloring.n_colors), nnz_h);
}

}  // namespace

base::Expected<std::shared_ptr<const CompiledModel>, std::string> compile_model(NlFile file) {
  return unless_refused([&]() -> std::shared_ptr<const CompiledModel> {
    auto model = std::make_shared<CompiledModel>();
    model->file = std::move(file);
    compile_tapes(*model);
    model->obj_constant = objective_constant(*model);
    model->hess_rows = hessian_pattern(model->tape_set, model->file.n);
    model->coloring = color_hessian(model->hess_rows, model->tape_set.tapes);
    lay_out_jacobian(*model);
    for (FunctionGroup* group : {&model->objective, &model->constraints}) {
      group->univariate = find_univariate_tapes(model->tape_set.tapes, group->first_tape,
                                                group->tape_count(), model->hess_rows);
    }

    // The value itself does not matter: 0 prints the statistics as well.
    const auto statistics = base::environment("TARSEL_DBG_TAPE_STATS");
    if (statistics && base::is_valid_utf8(*statistics)) print_tape_statistics(*model);
    return model;
  });
}

}  // namespace tarsel::nl
