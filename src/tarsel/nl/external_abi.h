#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The binary interface of AMPL function libraries on 64-bit platforms, as far as it is served.
namespace tarsel::nl {

struct AmplExports;

/// The record that an external function receives.
struct ArgList {
  int n = 0;             ///< The number of arguments.
  int nr = 0;            ///< The number of numeric arguments.
  int* at = nullptr;     ///< Argument i is `ra[at[i]]` or, if that is negative, `sa[-at[i] - 1]`.
  double* ra = nullptr;  ///< The numeric arguments.
  const char** sa = nullptr;  ///< The string arguments.
  double* derivs = nullptr;   ///< If wanted, receives ∂f/∂ra[i].
  double* hes = nullptr;  ///< If wanted, receives ∂²f/∂ra[i]∂ra[j] at i + j(j + 1)/2 for i ≤ j.
  char* dig = nullptr;  ///< Null says that every partial derivative is wanted.
  void* funcinfo = nullptr;
  AmplExports* AE = nullptr;
  void* f = nullptr;
  void* tva = nullptr;
  char* Errmsg = nullptr;  ///< A function reports failure by filling or redirecting this.
  void* TMI = nullptr;
  void* Private = nullptr;
  int nin = 0;
  int nout = 0;
  int nsin = 0;
  int nsout = 0;
};

using ExternalEntry = double (*)(ArgList*);
using CleanUp = void (*)(void* data);
using SeedSetter = void (*)(void* data, unsigned long seed);

/// The bit of a function's type that admits string arguments (FUNCADD_STRING_ARGS).
inline constexpr int kStringArgsFlag = 1;

/// The services that a library is offered. Those without a name here are null.
struct AmplExports {
  void* StdErr = nullptr;
  void (*Addfunc)(const char* name, ExternalEntry, int type, int nargs, void* funcinfo,
                  AmplExports*) = nullptr;
  std::int64_t ASLdate = 20160307;
  std::array<void*, 8> words_3_to_10{};
  void (*AtExit)(AmplExports*, CleanUp, void* data) = nullptr;
  void (*AtReset)(AmplExports*, CleanUp, void* data) = nullptr;
  std::array<void*, 44> words_13_to_56{};
  void (*add_seed_setter)(AmplExports*, SeedSetter, void* data) = nullptr;
};
static_assert(sizeof(AmplExports) == 58 * sizeof(void*));

/// The one symbol that a library exports: it announces its functions through `Addfunc`.
using RegistrationEntry = void (*)(AmplExports*);
inline constexpr const char* kRegistrationSymbol = "funcadd_ASL";

}  // namespace tarsel::nl
