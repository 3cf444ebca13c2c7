/*
 * Turns C++ descriptions of functions and classes into the C tables that the interpreter reads. A
 * module enters each name in `__all__` and sets the attribute in one step. A class first gathers
 * its constructor, methods, properties and slots; `make_class` then closes the tables and builds
 * the type from them, so it must come last and run once. The interpreter keeps raw pointers to the
 * texts and tables, which is why they are allocated with `new` and never freed.
 */
#include "tarsel/py/binding/module.h"

namespace tarsel::py {
namespace {

/// Like the signature and the entry point, the texts of the definition last as long as the process.
PyMethodDef definition_of(const Signature& signature, std::string_view description,
                          PyCFunctionWithKeywords entry) {
  const auto* docstring = new std::string(signature.docstring(description));
  // The table's field has a two-argument function type, but the flags METH_VARARGS | METH_KEYWORDS
  // make the interpreter call the entry with its real three arguments. Going through `void (*)()`
  // avoids compiler warnings about mismatched function types.
  const auto untyped = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry));
  return {signature.name().c_str(), untyped, METH_VARARGS | METH_KEYWORDS, docstring->c_str()};
}

PyObject* refuse_construction(PyTypeObject* type, PyObject* /*positional*/,
                              PyObject* /*keywords*/) {
  return translate_exceptions([&]() -> Object {
    raise_type_error("No constructor defined for {}", Object::steal(PyType_GetName(type)).str());
  });
}

}  // namespace

Module::Module(PyModuleDef& definition)
    : module_(Object::steal(PyModule_Create(&definition))), all_(Object::steal(PyList_New(0))) {
  checked(PyModule_AddObjectRef(module_.get(), "__all__", all_.get()));
}

void Module::add(const char* name, const Object& value) {
  // The list is not checked for duplicates: adding a name twice replaces the attribute but lists
  // the name twice.
  checked(PyList_Append(all_.get(), to_python(name).get()));
  checked(PyModule_AddObjectRef(module_.get(), name, value.get()));
}

void Module::add_function(const Signature& signature, std::string_view description,
                          PyCFunctionWithKeywords entry) {
  auto* definition = new PyMethodDef(definition_of(signature, description, entry));
  // Given to PyCFunction_NewEx, this becomes the function's `__module__`.
  const Object module_name = module_.attribute("__name__");
  add(definition->ml_name,
      Object::steal(PyCFunction_NewEx(definition, module_.get(), module_name.get())));
}

namespace detail {

ClassTables::ClassTables(const Binding& binding, std::string_view description)
    : qualified_name_(base::format("{}.{}", binding.module, binding.name)),
      docstring_(description) {}

void ClassTables::set_constructor(const Signature& signature, PyCFunctionWithKeywords entry) {
  // Until now `docstring_` held the bare description. A second call would wrap the finished
  // docstring again, so a class takes one constructor.
  docstring_ = signature.docstring(docstring_);
  has_constructor_ = true;
  add_slot(Py_tp_new, entry);
}

void ClassTables::add_method(const Signature& signature, std::string_view description,
                             PyCFunctionWithKeywords entry) {
  methods_.push_back(definition_of(signature, description, entry));
}

void ClassTables::add_property(const char* name, const char* description, getter entry) {
  properties_.push_back({name, entry, nullptr, description, nullptr});
}

PyTypeObject* ClassTables::make_class() {
  // Without this slot the type would inherit `object.__new__`, and Python could make instances
  // that hold no C++ value.
  if (!has_constructor_) add_slot(Py_tp_new, &refuse_construction);
  // Each table ends with an entry of zeros.
  methods_.push_back({});
  properties_.push_back({});
  // The `data()` pointers are taken only after the last `push_back`, since growth would move the
  // storage they point to.
  slots_.insert(slots_.end(), {{Py_tp_doc, docstring_.data()},
                               {Py_tp_methods, methods_.data()},
                               {Py_tp_getset, properties_.data()},
                               {}});
  // One size fits every class, because an instance holds just a pointer to its C++ value.
  // Py_TPFLAGS_HAVE_GC requires a traverse slot, which the constructor of `Class` has added.
  PyType_Spec layout{qualified_name_.c_str(), sizeof(InstanceLayout), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_IMMUTABLETYPE,
                     slots_.data()};
  return reinterpret_cast<PyTypeObject*>(Object::steal(PyType_FromSpec(&layout)).release());
}

}  // namespace detail
}  // namespace tarsel::py
