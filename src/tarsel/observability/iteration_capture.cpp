/*
 * Per-iteration log events are turned into records and appended to a buffer that belongs to the
 * current thread. An `IterationCapture` installs an empty list on construction and puts the
 * earlier buffer back on destruction, so captures nest as long as they end in reverse order on the
 * thread that created them. Events reach `capture_layer_on_event` whether or not the log writes
 * them.
 */
#include "tarsel/observability/iteration_capture.h"

#include <bit>
#include <utility>

#include "tarsel/observability/log_setup.h"

namespace tarsel {
namespace {

// It starts without a list, so a thread records nothing until a capture begins.
thread_local CaptureBuffer capture_buffer;

constexpr std::pair<std::string_view, double IterationRecord::*> kRealFields[] = {
    {"objective", &IterationRecord::objective},
    {"inf_pr", &IterationRecord::inf_pr},
    {"inf_du", &IterationRecord::inf_du},
    {"mu", &IterationRecord::mu},
    {"d_norm", &IterationRecord::d_norm},
    {"regularization", &IterationRecord::regularization},
    {"alpha_dual", &IterationRecord::alpha_dual},
    {"alpha_primal", &IterationRecord::alpha_primal},
};

/// The first character of UTF-8 text; a space when there is none.
char32_t first_character(std::string_view text) {
  // For longer characters the leading one bits of the first byte give the byte count, and each
  // further byte adds six bits. For C3 A9 the length is 2, the lead contributes 3, and 3 · 64 + 41
  // = 233, which is é. An ASCII byte has length 0 and skips the loop; text cut short ends the loop
  // early.
  if (text.empty()) return U' ';
  const auto lead = static_cast<unsigned char>(text.front());
  const auto length = static_cast<std::size_t>(std::countl_one(lead));
  char32_t code = lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length && k < text.size(); ++k) code = code << 6 | (text[k] & 0x3F);
  return code;
}

void record_field(const log::Field& field, IterationRecord& record) {
  // The stored type must match as well as the name: an objective passed as an integer is ignored
  // and the record keeps its 0. Unknown names are ignored too.
  if (const auto* number = std::get_if<double>(&field.value)) {
    for (const auto& [name, member] : kRealFields) {
      if (field.name == name) record.*member = *number;
    }
  } else if (const auto* integer = std::get_if<std::int64_t>(&field.value)) {
    if (field.name == "iter") record.iter = static_cast<std::uint32_t>(*integer);
    if (field.name == "ls_trials") record.ls_trials = static_cast<std::uint32_t>(*integer);
  } else if (const auto* text = std::get_if<std::string_view>(&field.value)) {
    if (field.name == "alpha_char") record.alpha_char = first_character(*text);
  }
}

}  // namespace

CaptureBuffer swap_capture_buffer(CaptureBuffer buffer) {
  return std::exchange(capture_buffer, std::move(buffer));
}

void push_iteration_record(const IterationRecord& record) {
  if (capture_buffer) capture_buffer->push_back(record);
}

void capture_layer_on_event(std::string_view target, std::span<const log::Field> fields) {
  // The span test works without a subscriber, because spans are linked even when they are not
  // shown.
  if (target != log::kIteration || log::Span::inside("restoration")) return;
  IterationRecord record;
  for (const log::Field& field : fields) record_field(field, record);
  push_iteration_record(record);
}

bool iteration_event_wanted() { return log::json_log_mode() || capture_buffer.has_value(); }

// The buffer gets an empty list rather than no list, since the list's presence is what switches
// capture on.
IterationCapture::IterationCapture()
    : previous_(swap_capture_buffer(std::vector<IterationRecord>())) {}

IterationCapture::~IterationCapture() { swap_capture_buffer(std::move(previous_)); }

std::vector<IterationRecord> IterationCapture::take() {
  // A fresh list goes in as the old one comes out, so capture continues and a second call returns
  // only the records added since the first.
  return swap_capture_buffer(std::vector<IterationRecord>())
      .value_or(std::vector<IterationRecord>());
}

}  // namespace tarsel
