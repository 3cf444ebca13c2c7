/*
 * Loads AMPL function libraries, gathers the functions that each registers, and calls them with
 * checked and packed arguments. `resolve_externals` leads from function ids through the declared
 * names to a library and a name, and `call_external` looks the name up again for each call.
 * Loading and calling share one process-wide lock, so library functions called from here run one
 * at a time. The helpers refuse when loading fails, and `load` and `resolve_externals` turn that
 * into an error value.
 */
#include "tarsel/nl/external_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/environment.h"
#include "base/extrema.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "base/utf8.h"
#include "tarsel/nl/refusal.h"
#include "tarsel/observability/log.h"

namespace tarsel::nl {
namespace {

constexpr std::string_view kLogTarget = "tarsel_nl::nl_external";
constexpr std::size_t kMessageLength = 1024;
constexpr unsigned long kRandomSeed = 1;

// Shared by all libraries and not recursive: code that holds it must not load or call again.
std::mutex external_call_lock;

/// Where registrations go while this thread runs a library's registration entry.
thread_local ExternalLibrary::FunctionTable* registration_sink = nullptr;

void addfunc_callback(const char* name, ExternalEntry function, int type, int nargs, void* funcinfo,
                      AmplExports*) {
  // Outside a load the sink is null and the registration is dropped, as is one from a thread other
  // than the loading one. A name registered twice keeps the later function.
  if (registration_sink == nullptr || name == nullptr || function == nullptr) return;
  if (base::is_valid_utf8(name)) (*registration_sink)[name] = {function, funcinfo, type, nargs};
}

void at_exit_callback(AmplExports*, CleanUp, void*) {}

void at_reset_callback(AmplExports*, CleanUp, void*) {
  log::debug(kLogTarget, "external library registered an AtReset callback; ignoring");
}

void rand_seed_callback(AmplExports*, SeedSetter setter, void* data) {
  if (setter != nullptr) setter(data, kRandomSeed);
}

/// One table for the process: a library may keep its address, and may outlive any one model.
constinit AmplExports exports{.Addfunc = addfunc_callback,
                              .AtExit = at_exit_callback,
                              .AtReset = at_reset_callback,
                              .add_seed_setter = rand_seed_callback};

std::string loader_error(const char* fallback) {
  const char* text = dlerror();
  return base::repaired_utf8(text != nullptr ? text : fallback);
}

std::shared_ptr<void> open_library(const std::string& path) {
  // The loader would stop at the first NUL and open another file: of "a", NUL, "b" it would see
  // only "a". A NUL as the last byte passes, since the path before it is unchanged. For an empty
  // path the subtraction wraps to the value of npos, so the first test is false.
  if (const std::size_t nul = path.find('\0'); nul < path.size() - 1 && nul != std::string::npos) {
    refuse("failed to open '{}': could not create a C string from bytes{}", path,
           path.ends_with('\0') ? " with trailing null" : "");
  }
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    refuse("failed to open '{}': {}", path,
           loader_error("dlopen failed, but system did not report the error"));
  }
  // The last owner unloads the library, and with it the code behind its registered function
  // pointers, so the handle has to live as long as the table.
  return {handle, dlclose};
}

ExternalLibrary::FunctionTable register_functions(void* handle, const std::string& path) {
  // Clears any earlier error, so that the message below belongs to this lookup.
  dlerror();
  const auto entry = reinterpret_cast<RegistrationEntry>(dlsym(handle, kRegistrationSymbol));
  if (entry == nullptr) {
    refuse("no {} in '{}': {}", kRegistrationSymbol, path, loader_error("the symbol is null"));
  }
  ExternalLibrary::FunctionTable functions;
  registration_sink = &functions;
  // The sink points to a local table, so it has to be reset on every way out, by exception too.
  const base::ScopeExit remove_sink([] { registration_sink = nullptr; });
  entry(&exports);
  return functions;
}

/// What is wrong with calling the function on these arguments, if anything.
std::optional<std::string> misuse(const RegisteredFunction& callee,
                                  std::span<const ExternalArgValue> args) {
  const auto count = std::ssize(args);
  if (callee.nargs >= 0 && count != callee.nargs) {
    return base::format("expects {} args, got {}", callee.nargs, count);
  }
  // A negative number states a minimum: -1 allows any count, -3 asks for at least 2.
  if (callee.nargs < 0 && count < -(callee.nargs + 1)) {
    return base::format("expects at least {} args, got {}", -(callee.nargs + 1), count);
  }
  bool has_text = false;
  for (const ExternalArgValue& arg : args) {
    const auto* text = std::get_if<std::string_view>(&arg);
    if (text == nullptr) continue;
    if (text->find('\0') != std::string_view::npos) return "string arg contains NUL";
    has_text = true;
  }
  if (has_text && (callee.type & kStringArgsFlag) == 0) {
    return "is not declared FUNCADD_STRING_ARGS but was called with string arguments";
  }
  return std::nullopt;
}

/// The arguments of one call, in the arrays that an `ArgList` points to.
struct PackedArguments {
  // The arguments 1.5, "a", 2.5 give positions 0, -1, 1 and numbers 1.5, 2.5. A copy's `c_strings`
  // would still point into the original's texts, so `call_external` hands a temporary straight to
  // `invoke`.
  std::vector<int> positions;
  std::vector<double> numbers;
  std::vector<std::string> texts;
  std::vector<const char*> c_strings;

  explicit PackedArguments(std::span<const ExternalArgValue> args) {
    for (const ExternalArgValue& arg : args) {
      if (const double* number = std::get_if<double>(&arg)) {
        positions.push_back(static_cast<int>(numbers.size()));
        numbers.push_back(*number);
      } else {
        texts.emplace_back(std::get<std::string_view>(arg));
        // The size is taken after the append, so the first text is -1; 0 already means the first
        // number.
        positions.push_back(-static_cast<int>(texts.size()));
      }
    }
    // Pointers are taken only when all texts are in, since growth of the vector moves the strings.
    for (const std::string& text : texts) c_strings.push_back(text.c_str());
  }
};

template <class T>
T* data_or_null(std::vector<T>& items) {
  // Null tells the function that an output is not wanted, and `data()` of an empty vector need not
  // be null.
  return items.empty() ? nullptr : items.data();
}

ExternalResult filled_result(double fill, std::size_t numbers, Derivatives wanted) {
  ExternalResult result{.value = fill};
  if (wanted != Derivatives::None) result.derivs.assign(numbers, fill);
  // The symmetric matrix is stored as one packed triangle: 3 numbers need 6 entries.
  if (wanted == Derivatives::Second) result.hes.assign(numbers * (numbers + 1) / 2, fill);
  return result;
}

/// The function's result, or the message by which it reports a failure.
base::Expected<ExternalResult, std::string> invoke(const RegisteredFunction& callee,
                                                   PackedArguments args, Derivatives wanted) {
  // Starts at zero, so a partial derivative that the function leaves unwritten counts as 0.
  ExternalResult result = filled_result(0.0, args.numbers.size(), wanted);
  // The extra byte ends a message that fills the buffer.
  std::array<char, kMessageLength + 1> buffer{};
  ArgList list{.n = static_cast<int>(args.positions.size()),
               .nr = static_cast<int>(args.numbers.size()),
               .at = data_or_null(args.positions),
               .ra = data_or_null(args.numbers),
               .sa = data_or_null(args.c_strings),
               .derivs = data_or_null(result.derivs),
               .hes = data_or_null(result.hes),
               .funcinfo = callee.funcinfo,
               .AE = &exports,
               .Errmsg = buffer.data()};

  // The lock also covers reading the message, which may lie in the library's own storage.
  const std::scoped_lock lock(external_call_lock);
  result.value = callee.function(&list);
  // A redirected message counts as a failure even if it is empty; in the buffer supplied here,
  // only a nonempty one does.
  const bool redirected = list.Errmsg != nullptr && list.Errmsg != buffer.data();
  if (!redirected && buffer.front() == '\0') return result;
  const char* message = redirected ? list.Errmsg : buffer.data();
  return base::Unexpected{base::repaired_utf8({message, strnlen(message, kMessageLength)})};
}

std::vector<std::shared_ptr<const ExternalLibrary>> load_listed_libraries() {
  const auto list = base::environment("AMPLFUNC");
  if (!list || !base::is_valid_utf8(*list)) {
    refuse(
        "problem uses external functions but AMPLFUNC is not set; set AMPLFUNC to a "
        "newline-separated list of AMPL shared-library paths");
  }
  std::vector<std::shared_ptr<const ExternalLibrary>> libraries;
  for (const std::string_view line : base::split(*list, '\n')) {
    const std::string path(base::trim(line));
    if (path.empty()) continue;
    const auto library = ExternalLibrary::load(path);
    // One library that fails to load refuses the whole list, even if no function is needed from
    // it.
    if (!library) refuse("AMPLFUNC: {}", library.error());
    libraries.push_back(*library);
  }
  return libraries;
}

ExternalFunction find_function(FunctionId id, std::span<const NlFuncDecl> declarations,
                               std::span<const std::shared_ptr<const ExternalLibrary>> libraries) {
  const auto declaration = std::find_if(declarations.begin(), declarations.end(),
                                        [&](const NlFuncDecl& each) { return each.id == id; });
  if (declaration == declarations.end()) refuse("funcall id {0} has no F<{0}> declaration", id);
  const std::string& name = declaration->name;
  // The order of the list decides: the first library with the name wins. The result shares
  // ownership, so the library stays loaded after the list is gone.
  for (const auto& library : libraries) {
    if (library->lookup_function(name) != nullptr) return {library, name};
  }
  refuse("external function '{}' (id {}) not found in any library on AMPLFUNC", name, id);
}

}  // namespace

base::Expected<std::shared_ptr<const ExternalLibrary>, std::string> ExternalLibrary::load(
    const std::string& path) {
  // Tested before locking, because a registration entry that loads another library already holds
  // the lock on this thread.
  base::check(registration_sink == nullptr, "nested ExternalLibrary::load is not supported");
  const std::scoped_lock lock(external_call_lock);
  return unless_refused([&] {
    ExternalLibrary library;
    // The handle is stored before registration, so a refusal there still unloads the library.
    library.handle_ = open_library(path);
    library.functions_ = register_functions(library.handle_.get(), path);
    return std::make_shared<const ExternalLibrary>(std::move(library));
  });
}

const RegisteredFunction* ExternalLibrary::lookup_function(std::string_view name) const {
  const auto found = functions_.find(name);
  return found != functions_.end() ? &found->second : nullptr;
}

base::Expected<ExternalResult, std::string> ExternalLibrary::call_external(
    std::string_view name, std::span<const ExternalArgValue> args, Derivatives wanted) const {
  const RegisteredFunction* callee = lookup_function(name);
  if (callee == nullptr) {
    return base::Unexpected{base::format("no such external function '{}'", name)};
  }
  if (const auto complaint = misuse(*callee, args)) {
    return base::Unexpected{base::format("external '{}' {}", name, *complaint)};
  }
  auto result = invoke(*callee, PackedArguments(args), wanted);
  if (result) return result;
  return base::Unexpected{base::format("external '{}' reported: {}", name, result.error())};
}

ExternalResult ExternalLibrary::call_external_or_nan(std::string_view name,
                                                     std::span<const ExternalArgValue> args,
                                                     Derivatives wanted) const {
  auto result = call_external(name, args, wanted);
  // Drops the message and puts NaN in the value and the derivatives wanted, so the caller has no
  // error to handle.
  return result ? std::move(*result) : filled_result(base::kNaN, args.size(), wanted);
}

base::Expected<ExternalRegistry, std::string> resolve_externals(
    std::span<const NlFuncDecl> declarations, const std::set<FunctionId>& ids) {
  // Without calls AMPLFUNC is not even read, so such a model compiles with it unset.
  if (ids.empty()) return ExternalRegistry{};
  return unless_refused([&] {
    const auto libraries = load_listed_libraries();
    ExternalRegistry registry;
    for (const FunctionId id : ids) registry[id] = find_function(id, declarations, libraries);
    return registry;
  });
}

}  // namespace tarsel::nl
