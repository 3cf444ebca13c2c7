#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.h"

/// Structured logging: events with a level, a target and named fields, inside per-thread spans.
namespace tarsel::log {

enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

inline constexpr std::string_view kAlgorithm = "tarsel::algorithm";
inline constexpr std::string_view kDiagnostics = "tarsel::diagnostics";
inline constexpr std::string_view kIteration = "tarsel::iteration";
inline constexpr std::string_view kLineSearch = "tarsel::linesearch";
inline constexpr std::string_view kLinsol = "tarsel::linsol";
inline constexpr std::string_view kMu = "tarsel::mu";
inline constexpr std::string_view kPy = "tarsel::py";
inline constexpr std::string_view kRestoration = "tarsel::restoration";
inline constexpr std::string_view kSqp = "tarsel::sqp";
inline constexpr std::string_view kWarmStart = "tarsel::warm_start";

/// A named value. It only refers to its texts, so it lives no longer than the call that takes it.
struct Field {
  Field(std::string_view key, double number) : name(key), value(number) {}
  Field(std::string_view key, std::string_view text) : name(key), value(text) {}
  Field(std::string_view key, std::same_as<bool> auto truth) : name(key), value(truth) {}
  template <std::integral T, class = std::enable_if_t<!std::is_same_v<T, bool>>>
  Field(std::string_view key, T integer) : name(key), value(static_cast<std::int64_t>(integer)) {}

  std::string_view name;
  std::variant<double, std::int64_t, bool, std::string_view> value;
};

/// Whether such an event would be written. Ask before computing anything just for a message.
bool enabled(Level level, std::string_view target);

/// Emits one event. An empty message is left out of its fields.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

/// Emits an event that has only a message, which is not formatted unless it will be written.
template <class... Args>
void message(Level level, std::string_view target, fmt::format_string<Args...> pattern,
             Args&&... arguments) {
  if (enabled(level, target)) {
    event(level, target, base::vformat(pattern, fmt::make_format_args(arguments...)));
  }
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> pattern, Args&&... arguments) {
  message(Level::Error, target, pattern, std::forward<Args>(arguments)...);
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> pattern, Args&&... arguments) {
  message(Level::Warn, target, pattern, std::forward<Args>(arguments)...);
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> pattern, Args&&... arguments) {
  message(Level::Info, target, pattern, std::forward<Args>(arguments)...);
}

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> pattern, Args&&... arguments) {
  message(Level::Debug, target, pattern, std::forward<Args>(arguments)...);
}

/// An INFO-level scope that the thread's events lie in while the object lives. Only JSON lines
/// show spans, so otherwise one costs two pointer stores and keeps no fields.
class [[nodiscard]] Span {
 public:
  /// `name` must outlive the span, as must the names of its fields.
  Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields = {});
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
  ~Span();

  /// Adds the fields, replacing those of the same names.
  void record(std::initializer_list<Field> fields);

  /// The thread's innermost span if it has this name and is shown, else null.
  static Span* current_if_shown(std::string_view name);

  /// Whether the thread is inside a span of this name, at any depth.
  static bool inside(std::string_view name);

  /// The thread's shown spans as JSON objects, from the root.
  static std::vector<std::string> scope_as_json();

 private:
  std::string_view name_;
  Span* parent_;
  bool shown_;
  std::vector<std::pair<std::string_view, std::string>> json_fields_;
};

}  // namespace tarsel::log
