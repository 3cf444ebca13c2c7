#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "base/function_ref.h"
#include "tarsel/py/binding/object.h"

namespace tarsel::py {

/// How a C++ class appears in Python; the class states it as `static constexpr Binding kBinding`.
struct Binding {
  const char* name;
  const char* module = "tarsel._tarsel";
  /// When set, only the thread that made an instance may use it, and the error that other threads
  /// get calls the class this.
  const char* unsendable_name = nullptr;
};

template <class T>
concept BoundClass = requires {
  T::kBinding.name;
};

/// A bound class that keeps Python objects shows them to the cycle collector through a member
/// `void visit_references(ReferenceVisitor visit) const`.
using ReferenceVisitor = base::FunctionRef<void(const Object&)>;

enum class AccessKind { Shared, Exclusive };

namespace detail {

/// The memory of every instance. The interpreter lock guards it.
struct InstanceLayout {
  PyObject header;
  void* value;
  void (*delete_value)(void*);
  PyObject* next_to_destroy;
  unsigned long owner_thread;
  int readers;
  bool has_writer;
};

inline InstanceLayout& layout_of(PyObject* instance) {
  return *reinterpret_cast<InstanceLayout*>(instance);
}

/// The Python class of T, made when the module is initialized and never released.
template <class T>
inline PyTypeObject* python_class = nullptr;

Object allocate_instance(PyTypeObject* type, const Binding& binding);
/// The `tp_dealloc` of every class.
void destroy_instance(PyObject* instance);
void check_class(const Object& object, PyTypeObject* type, const Binding& binding);
void begin_access(InstanceLayout& instance, AccessKind kind, const Binding& binding);
void end_access(InstanceLayout& instance, AccessKind kind);

}  // namespace detail

template <BoundClass T, class... Args>
Object make_instance(Args&&... arguments) {
  auto value = std::make_unique<T>(std::forward<Args>(arguments)...);
  Object instance = detail::allocate_instance(detail::python_class<T>, T::kBinding);
  detail::InstanceLayout& layout = detail::layout_of(instance.get());
  layout.value = value.release();
  layout.delete_value = [](void* owned) { delete static_cast<T*>(owned); };
  return instance;
}

/// A reference to an instance of T's class that does not make the instance busy.
template <class T>
class Instance : public Object {
 public:
  /// Raises TypeError for another kind of object.
  explicit Instance(const Object& object) : Object(object) {
    detail::check_class(object, detail::python_class<T>, T::kBinding);
  }
};

/// Access to the value in an instance: shared for a const T, else exclusive. Callbacks and other
/// threads can run while it lasts; a conflicting access raises RuntimeError.
template <class T>
class Access {
  using Value = std::remove_const_t<T>;
  static constexpr AccessKind kKind =
      std::is_const_v<T> ? AccessKind::Shared : AccessKind::Exclusive;

 public:
  explicit Access(const Object& object) : instance_(object) {
    detail::begin_access(layout(), kKind, Value::kBinding);
  }
  Access(Access&&) noexcept = default;
  Access& operator=(Access&&) = delete;
  ~Access() {
    if (instance_) detail::end_access(layout(), kKind);
  }

  T& operator*() const { return *static_cast<T*>(layout().value); }
  T* operator->() const { return &**this; }

 private:
  [[nodiscard]] detail::InstanceLayout& layout() const {
    return detail::layout_of(instance_.get());
  }

  Instance<Value> instance_;
};

template <class T>
using Shared = Access<const T>;

}  // namespace tarsel::py
