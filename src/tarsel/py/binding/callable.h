/*
 * Generates the C functions that Python calls for functions, methods, constructors and properties.
 * For the first three, `Entry::enter` opens the exception boundary, `run` of the derived entry
 * supplies the C++ target, and `Parameters::call` matches the arguments, reads them, invokes the
 * target and converts its result. `declare` has to run before the first `enter`, which
 * dereferences the signature it stores. Properties take no arguments and skip the signature.
 */
#pragma once

#include <array>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "tarsel/py/binding/from_python.h"
#include "tarsel/py/binding/signature.h"
#include "tarsel/py/binding/to_python.h"

/// The entry points that the interpreter calls, generated from the types of C++ functions.
namespace tarsel::py::detail {

/// The parameters of a function that Python supplies.
template <class... Args>
struct Parameters {
  static constexpr std::size_t kCount = sizeof...(Args);

  /// Reads the arguments from left to right, passes them to `target` and converts its result.
  template <class Target>
  static Object call(const Signature& signature, PyObject* positional, PyObject* keywords,
                     Target target) {
    std::array<Object, kCount> arguments;
    signature.match(positional, keywords, arguments);
    // The tuple holds values without const or reference, so a parameter such as `const
    // std::string&` binds to an element that lives until the call returns.
    auto values = read_all(signature, arguments, std::index_sequence_for<Args...>());
    if constexpr (std::is_void_v<decltype(std::apply(target, std::move(values)))>) {
      std::apply(target, std::move(values));
      return Object::none();
    } else {
      return to_python(std::apply(target, std::move(values)));
    }
  }

 private:
  template <class T>
  static T read(const Signature& signature, std::span<const Object> arguments, std::size_t k) {
    // The index is known here but not inside the reader, so the failure is passed to the signature
    // together with k. Other C++ exceptions go through untouched.
    try {
      return from_python<T>(arguments[k]);
    } catch (const PythonError&) {
      signature.blame(k);
    }
  }

  template <std::size_t... kIndices>
  static std::tuple<std::remove_cvref_t<Args>...> read_all(
      [[maybe_unused]] const Signature& signature,
      [[maybe_unused]] std::span<const Object> arguments, std::index_sequence<kIndices...>) {
    // Braces guarantee evaluation from left to right, which the arguments of an ordinary call
    // would not. The first bad argument is thus the one reported.
    return {read<std::remove_cvref_t<Args>>(signature, arguments, kIndices)...};
  }
};

/// A method's parameters, and its object, which is const when the method only reads it.
template <class T, class... Args>
struct MethodParameters : Parameters<Args...> {
  using Self = T;
};

// These declarations have no bodies; they serve in decltype to deduce parameter types from a
// function pointer.
template <class Result, class... Args>
Parameters<Args...> function_parameters(Result (*)(Args...));

template <class Result, class T, class... Args>
MethodParameters<T, Args...> method_parameters(Result (T::*)(Args...));
template <class Result, class T, class... Args>
MethodParameters<const T, Args...> method_parameters(Result (T::*)(Args...) const);
// Lets a free function act as a method: its first parameter is the object and Python supplies the
// rest. For a `const T&` parameter the deduced type is itself const.
template <class Result, class T, class... Args>
MethodParameters<T, Args...> method_parameters(Result (*)(T&, Args...));

/// What the interpreter calls for a function or method; it owns the signature for good.
template <class Derived, class ParameterList>
struct Entry {
  // Every entry passes itself as Derived, so each bound function has its own copy of this pointer.
  static inline const Signature* signature = nullptr;

  // Repeated calls keep the signature of the first and ignore the new text. The count check
  // catches a text that lists more or fewer parameters than the C++ function takes.
  static const Signature& declare(std::string_view text) {
    if (signature == nullptr) signature = new Signature(text);
    base::check(signature->size() == ParameterList::kCount, "a signature and its function differ");
    return *signature;
  }

  static PyObject* enter(PyObject* self, PyObject* positional, PyObject* keywords) {
    return translate_exceptions([&] {
      return Derived::run(self, [&](auto target) {
        return ParameterList::call(*signature, positional, keywords, target);
      });
    });
  }
};

template <auto kFunction>
struct FunctionEntry : Entry<FunctionEntry<kFunction>, decltype(function_parameters(kFunction))> {
  static Object run(PyObject* /*module*/, auto call) { return call(kFunction); }
};

// Access to the object is taken before the arguments are read and lasts until the result is
// converted, so Python code run by a conversion meets an object already in use. std::ref makes the
// method work on the object itself, not on a copy.
template <auto kMethod>
struct MethodEntry : Entry<MethodEntry<kMethod>, decltype(method_parameters(kMethod))> {
  static Object run(PyObject* instance, auto call) {
    const Access<typename decltype(method_parameters(kMethod))::Self> self(
        Object::borrow(instance));
    return call(std::bind_front(kMethod, std::ref(*self)));
  }
};

template <class T, class... Args>
struct ConstructorEntry : Entry<ConstructorEntry<T, Args...>, Parameters<Args...>> {
  static Object run(PyObject* /*type*/, auto call) {
    return call([](Args&&... arguments) { return make_instance<T>(std::move(arguments)...); });
  }
};

// Getters only need shared access, held until the value has become a Python object.
template <class T, auto kGetter>
PyObject* read_property(PyObject* instance) {
  return translate_exceptions([&] {
    const Shared<T> self(Object::borrow(instance));
    return to_python(std::invoke(kGetter, *self));
  });
}

}  // namespace tarsel::py::detail
