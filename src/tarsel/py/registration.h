#pragma once

/// Each of these adds one class or function to the module, and stands beside its implementation.
namespace tarsel::py {

class Module;

void register_problem(Module& module);
void register_solver(Module& module);
void register_nl_problem(Module& module);
void register_sparse_lu(Module& module);
void register_dense_lu(Module& module);
void register_read_nl(Module& module);
void register_solve_nlp_batch(Module& module);
void register_solve_problem_batch(Module& module);
void register_classify_working_set(Module& module);

void register_qp_problem(Module& module);
void register_qp_factorization(Module& module);
void register_qp_sensitivity(Module& module);
void register_solve_qp(Module& module);
void register_solve_socp(Module& module);
void register_solve_qp_batch(Module& module);
void register_solve_qp_multi_rhs(Module& module);
void register_sos_minimize(Module& module);

}  // namespace tarsel::py
