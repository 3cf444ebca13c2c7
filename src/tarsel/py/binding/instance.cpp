/*
 * Manages the memory and the borrowing state of Python objects that wrap a C++ value. Allocation
 * records the creating thread; begin_access and end_access then keep either many readers or one
 * writer, and destruction deletes the value before the object's memory.
 */
#include "tarsel/py/binding/instance.h"

#include "base/check.h"
#include "tarsel/py/binding/error.h"

namespace tarsel::py::detail {

Object allocate_instance(PyTypeObject* type, const Binding& binding) {
  if (type == nullptr)
    base::fail(base::format("failed to create type object for {}", binding.name));
  // The allocator zeroes the memory, so an instance starts without readers or writer. The value
  // and its deleter, which destroy_instance uses, are not set here.
  Object instance = Object::steal(PyType_GenericAlloc(type, 0));
  layout_of(instance.get()).owner_thread = PyThread_get_thread_ident();
  return instance;
}

void destroy_instance(PyObject* instance) {
  // Instances can form a chain of any length, so those that one releases queue up behind it.
  thread_local PyObject* queue = nullptr;
  thread_local bool destroying = false;
  PyObject_GC_UnTrack(instance);
  layout_of(instance).next_to_destroy = std::exchange(queue, instance);
  // If A owns B, deleting A's value enters this function again for B, which is queued and returns
  // here. The outer loop then destroys B, so the stack does not grow with the chain.
  if (std::exchange(destroying, true)) return;
  while (queue != nullptr) {
    // The head is unlinked before its value is deleted, because that deletion may put new
    // instances on the queue.
    PyObject* first = std::exchange(queue, layout_of(queue).next_to_destroy);
    PyTypeObject* type = Py_TYPE(first);
    layout_of(first).delete_value(layout_of(first).value);
    PyObject_GC_Del(first);
    // The instance held a reference to its type, which is given up last, after the memory is gone.
    Py_DECREF(reinterpret_cast<PyObject*>(type));
  }
  destroying = false;
}

void check_class(const Object& object, PyTypeObject* type, const Binding& binding) {
  // The type must match exactly; an instance of a subclass is refused.
  if (Py_TYPE(object.get()) != type) raise_not_convertible(object, binding.name);
}

void begin_access(InstanceLayout& instance, AccessKind kind, const Binding& binding) {
  if (binding.unsendable_name != nullptr && instance.owner_thread != PyThread_get_thread_ident()) {
    base::fail(
        base::format("{} is unsendable, but sent to another thread", binding.unsendable_name));
  }
  if (kind == AccessKind::Shared) {
    if (instance.has_writer) raise_runtime_error("Already mutably borrowed");
    ++instance.readers;
  } else {
    // A refused access changes nothing, so it needs no end_access. With two readers a writer is
    // refused until both have ended.
    if (instance.has_writer || instance.readers > 0) raise_runtime_error("Already borrowed");
    instance.has_writer = true;
  }
}

// `kind` must be the one given to begin_access, or the wrong half of the state is undone.
void end_access(InstanceLayout& instance, AccessKind kind) {
  if (kind == AccessKind::Shared) {
    --instance.readers;
  } else {
    instance.has_writer = false;
  }
}

}  // namespace tarsel::py::detail
