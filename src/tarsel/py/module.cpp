/*
 * Creates the extension module on first import and hands the same object back on later ones. The
 * interpreter check runs before the cached module is looked at, so another interpreter cannot
 * receive it.
 */
#include "tarsel/py/binding/module.h"

#include <atomic>

#include "tarsel/observability/log_setup.h"
#include "tarsel/py/registration.h"
#include "tarsel/sensitivity/active_set_flags.h"

namespace tarsel::py {
namespace {

/// The order here is that of `__all__`.
void register_names(Module& module) {
  register_problem(module);
  register_solver(module);
  register_nl_problem(module);
  register_sparse_lu(module);
  register_dense_lu(module);
  register_read_nl(module);
  register_solve_nlp_batch(module);
  register_solve_problem_batch(module);
  register_classify_working_set(module);

  register_qp_problem(module);
  register_qp_factorization(module);
  register_qp_sensitivity(module);
  register_solve_qp(module);
  register_solve_socp(module);
  register_solve_qp_batch(module);
  register_solve_qp_multi_rhs(module);
  register_sos_minimize(module);

  module.add("__version__", to_python(TARSEL_VERSION));
  module.add("DEFAULT_ACTIVE_TOL", to_python(kDefaultActiveTol));
}

/// The classes are process-wide, so they can serve only the first interpreter that asks.
void bind_to_interpreter() {
  // Interpreter IDs are not negative, so -1 can mean that no owner is set.
  constexpr std::int64_t kUnbound = -1;
  static std::atomic<std::int64_t> owner = kUnbound;
  const std::int64_t current = checked(PyInterpreterState_GetID(PyInterpreterState_Get()));
  std::int64_t found = kUnbound;
  // On failure the exchange writes the present owner into `found`. With owner 0, a repeated call
  // from 0 passes and a call from 1 raises.
  if (!owner.compare_exchange_strong(found, current) && found != current) {
    raise(PyExc_ImportError, "tarsel does not support sub-interpreters");
  }
}

Object initialize_module() {
  static PyModuleDef definition = {
      .m_base = PyModuleDef_HEAD_INIT,
      .m_name = "tarsel._tarsel",
      .m_doc = "The name of this module and that of its entry point, PyInit__tarsel, must agree.",
      .m_size = 0,
  };
  static PyObject* initialized = nullptr;

  bind_to_interpreter();
  if (initialized == nullptr) {
    log::init_logging();
    Module module(definition);
    register_names(module);
    // Set last, so a registration that throws leaves it null and a later import tries again.
    // `release` gives up a reference that then lasts for the process.
    initialized = Object(module.object()).release();
  }
  return Object::borrow(initialized);
}

}  // namespace
}  // namespace tarsel::py

PyMODINIT_FUNC PyInit__tarsel() {
  // C++ exceptions must not cross into the C caller, so they are translated here.
  return tarsel::py::translate_exceptions([] { return tarsel::py::initialize_module(); });
}
