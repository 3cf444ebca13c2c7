#pragma once

/// Each of these adds one class or function to the module, and stands beside its implementation.
namespace tarsel::py {

class Module;

void register_problem(Module& module);
void register_sparse_lu(Module& module);
void register_dense_lu(Module& module);

}  // namespace tarsel::py
