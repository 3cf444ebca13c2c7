/*
 * Events are formatted as a JSON or text line and passed to the installed subscriber if its filter
 * admits them, then offered to the iteration capture in either case. Spans form a per-thread
 * linked list that runs from the innermost outward through `parent_`. JSON lines render that list
 * as their scope, while `inside` searches it by name. Field values of shown spans are turned into
 * JSON at once, so the texts behind them need not outlive the call.
 */
#include "tarsel/observability/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "base/number_text.h"
#include "base/text.h"
#include "tarsel/observability/colour.h"
#include "tarsel/observability/iteration_capture.h"
#include "tarsel/observability/log_setup.h"

namespace tarsel::log {
namespace {

// Each span points to its predecessor and restores it on destruction, so spans must end in reverse
// order on the thread that opened them.
thread_local Span* innermost_span = nullptr;

// It borrows all its texts and fields, so it is good only during the `event` call that builds it.
struct Event {
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
};

struct ValueText {
  std::string operator()(double number) const { return base::real_text(number); }
  std::string operator()(std::int64_t integer) const { return std::to_string(integer); }
  std::string operator()(bool truth) const { return truth ? "true" : "false"; }
  std::string operator()(std::string_view text) const { return base::json_string(text); }
};

std::string json_value(const Field& field) {
  // JSON has no notation for NaN or infinity. Text lines bypass this function and print such
  // numbers through `real_text`.
  const double* number = std::get_if<double>(&field.value);
  if (number != nullptr && !std::isfinite(*number)) return "null";
  return std::visit(ValueText(), field.value);
}

// The separator depends on the list being non-empty, so the first item gets none. A text line with
// no message therefore starts directly with its first field.
void append_separated(std::string& list, char separator, std::string_view item) {
  if (!list.empty()) list += separator;
  list += item;
}

void append_member(std::string& members, std::string_view name, std::string_view json) {
  append_separated(members, ',', base::format("{}:{}", base::json_string(name), json));
}

std::string utc_timestamp() {
  const auto now = std::chrono::system_clock::now();
  // Flooring to whole seconds leaves a remainder from 0 to 999999 microseconds, which fills the
  // six digits after the point.
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  const std::time_t time = std::chrono::system_clock::to_time_t(second);
  std::tm utc{};
  // `gmtime_r` writes to the local struct, so threads that log at once share no static buffer.
  gmtime_r(&time, &utc);
  return base::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                      (now - second) / std::chrono::microseconds(1));
}

std::string json_line(const Event& event) {
  std::string fields;
  if (!event.message.empty()) append_member(fields, "message", base::json_string(event.message));
  for (const Field& field : event.fields) append_member(fields, field.name, json_value(field));

  std::string members;
  append_member(members, "timestamp", base::json_string(utc_timestamp()));
  append_member(members, "level", base::json_string(level_name(event.level)));
  append_member(members, "fields", base::format("{{{}}}", fields));
  append_member(members, "target", base::json_string(event.target));
  // Without a shown span both keys are left out. Otherwise `spans` lists the scope from the root,
  // and `span` repeats its last entry, the innermost.
  if (const auto scope = Span::scope_as_json(); !scope.empty()) {
    std::string spans;
    for (const std::string& span : scope) append_separated(spans, ',', span);
    append_member(members, "span", scope.back());
    append_member(members, "spans", base::format("[{}]", spans));
  }
  return base::format("{{{}}}\n", members);
}

std::string text_line(const Event& event, bool colour) {
  // Indexed by `Level`, so the order must follow the enum; the first entry stands for `Off`.
  static constexpr Rgb kLevelColours[] = {
      {}, {204, 34, 0}, {232, 122, 30}, {138, 109, 59}, {154, 140, 112}, {106, 93, 72}};
  // The level is padded before it is styled, because escape sequences would count toward the
  // width.
  std::string level = base::format("{:>5}", level_name(event.level));
  if (colour) level = styled(level, {.foreground = kLevelColours[static_cast<int>(event.level)]});

  std::string fields(event.message);
  for (const Field& field : event.fields) {
    append_separated(fields, ' ',
                     base::format("{}={}", field.name, std::visit(ValueText(), field.value)));
  }
  return base::format("{} {}: {}\n", level, event.target, fields);
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  const Subscriber* subscriber = installed_subscriber();
  return subscriber != nullptr && subscriber->filter.admits(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (enabled(level, target)) {
    const Subscriber& subscriber = *installed_subscriber();
    const Event written{level, target, message, fields};
    subscriber.write(subscriber.json ? json_line(written) : text_line(written, subscriber.colour));
  }
  // This stands outside the filter check because the text log turns the iteration target off, and
  // a capture must still get its records then.
  capture_layer_on_event(target, fields);
}

// Whether the span is shown is settled here once. A subscriber installed later does not change it,
// and `record` then keeps nothing for a hidden span.
Span::Span(std::string_view target, std::string_view name, std::initializer_list<Field> fields)
    : name_(name),
      parent_(innermost_span),
      shown_(json_log_mode() && enabled(Level::Info, target)) {
  record(fields);
  innermost_span = this;
}

Span::~Span() { innermost_span = parent_; }

void Span::record(std::initializer_list<Field> fields) {
  if (!shown_) return;
  for (const Field& field : fields) {
    // A replaced field moves to the end of the list, so the JSON order follows the latest write of
    // each name.
    std::erase_if(json_fields_, [&](const auto& held) { return held.first == field.name; });
    json_fields_.emplace_back(field.name, json_value(field));
  }
}

Span* Span::current_if_shown(std::string_view name) {
  Span* span = innermost_span;
  // Only the innermost span is examined: a hidden or differently named one gives null even if a
  // matching span encloses it.
  return span != nullptr && span->shown_ && span->name_ == name ? span : nullptr;
}

bool Span::inside(std::string_view name) {
  for (const Span* span = innermost_span; span != nullptr; span = span->parent_) {
    if (span->name_ == name) return true;
  }
  return false;
}

std::vector<std::string> Span::scope_as_json() {
  std::vector<std::string> scope;
  for (const Span* span = innermost_span; span != nullptr; span = span->parent_) {
    // Hidden spans are skipped but their parents are still visited, so the scope may have gaps.
    if (!span->shown_) continue;
    std::string members;
    for (const auto& [name, json] : span->json_fields_) append_member(members, name, json);
    append_member(members, "name", base::json_string(span->name_));
    scope.push_back(base::format("{{{}}}", members));
  }
  // The walk runs from the innermost outward, while readers of the scope expect the root first.
  std::reverse(scope.begin(), scope.end());
  return scope;
}

}  // namespace tarsel::log
