#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarsel/py/binding/callable.h"

namespace tarsel::py {

/// An extension module under construction.
class Module {
 public:
  explicit Module(PyModuleDef& definition);

  /// Sets the attribute and appends its name to `__all__`.
  void add(const char* name, const Object& value);

  /// `kFunction` takes one parameter for each of the signature's, of any type that `from_python`
  /// reads, and returns nothing or what `to_python` converts.
  template <auto kFunction>
  void function(std::string_view signature, std::string_view description) {
    using Entry = detail::FunctionEntry<kFunction>;
    add_function(Entry::declare(signature), description, &Entry::enter);
  }

  [[nodiscard]] const Object& object() const { return module_; }

 private:
  void add_function(const Signature& signature, std::string_view description,
                    PyCFunctionWithKeywords entry);

  Object module_;
  Object all_;
};

namespace detail {

/// The tables of a class. The interpreter keeps pointers into them, so they are never destroyed.
class ClassTables {
 public:
  ClassTables(const Binding& binding, std::string_view description);

  void set_constructor(const Signature& signature, PyCFunctionWithKeywords entry);
  void add_method(const Signature& signature, std::string_view description,
                  PyCFunctionWithKeywords entry);
  void add_property(const char* name, const char* description, getter entry);

  template <class Function>
  void add_slot(int slot, Function* function) {
    slots_.push_back({slot, reinterpret_cast<void*>(function)});
  }

  /// A new reference to the class.
  PyTypeObject* make_class();

 private:
  std::string qualified_name_;
  std::string docstring_;
  bool has_constructor_ = false;
  std::vector<PyMethodDef> methods_;
  std::vector<PyGetSetDef> properties_;
  std::vector<PyType_Slot> slots_;
};

}  // namespace detail

/// Describes the Python class of T, one member for each line:
///
///     Class<Counter>("Counts.")
///         .constructor<std::size_t>("Counter(start)")
///         .method<&Counter::add>("add($self, step=None)", "Adds to the count.")
///         .property<&Counter::count>("count")
///         .add_to(module);
///
/// A method is a member function, or a function whose first parameter is the object. It has shared
/// access if the object is const to it, else exclusive access, taken before its arguments are read.
template <BoundClass T>
class Class {
 public:
  explicit Class(std::string_view description = "")
      : tables_(*new detail::ClassTables(T::kBinding, description)) {
    tables_.add_slot(Py_tp_dealloc, &detail::destroy_instance);
    tables_.add_slot(Py_tp_traverse, &traverse);
  }

  /// `Args` are the parameter types of a constructor of T, as values.
  template <class... Args>
  Class& constructor(std::string_view signature) {
    using Entry = detail::ConstructorEntry<T, Args...>;
    tables_.set_constructor(Entry::declare(signature), &Entry::enter);
    return *this;
  }

  template <auto kMethod>
  Class& method(std::string_view signature, std::string_view description) {
    using Entry = detail::MethodEntry<kMethod>;
    tables_.add_method(Entry::declare(signature), description, &Entry::enter);
    return *this;
  }

  /// A read-only attribute from a data member, a const member function or a function of the object.
  template <auto kGetter>
  Class& property(const char* name, const char* description = nullptr) {
    tables_.add_property(name, description, [](PyObject* self, void* /*closure*/) {
      return detail::read_property<T, kGetter>(self);
    });
    return *this;
  }

  template <auto kText>
  Class& repr() {
    tables_.add_slot(Py_tp_repr, &detail::read_property<T, kText>);
    return *this;
  }

  void add_to(Module& module) {
    PyTypeObject*& type = detail::python_class<T>;
    if (type == nullptr) type = tables_.make_class();
    module.add(T::kBinding.name, Object::borrow(reinterpret_cast<PyObject*>(type)));
  }

 private:
  static int traverse(PyObject* self, visitproc visit, void* context) {
    int stop = visit(reinterpret_cast<PyObject*>(Py_TYPE(self)), context);
    if constexpr (requires { &T::visit_references; }) {
      // A busy object may be changing on a thread that does not hold the lock. It is in use, so
      // nothing that it refers to is garbage.
      const detail::InstanceLayout& instance = detail::layout_of(self);
      if (instance.value == nullptr || instance.has_writer) return stop;
      static_cast<const T*>(instance.value)->visit_references([&](const Object& reference) {
        if (stop == 0 && reference) stop = visit(reference.get(), context);
      });
    }
    return stop;
  }

  detail::ClassTables& tables_;
};

}  // namespace tarsel::py
