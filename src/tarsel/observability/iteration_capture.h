#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tarsel/observability/log.h"

/// The iteration history of a solve, taken from its thread's per-iteration log events.
namespace tarsel {

struct IterationRecord {
  double objective = 0;
  double inf_pr = 0;
  double inf_du = 0;
  double mu = 0;
  double d_norm = 0;
  double regularization = 0;
  double alpha_dual = 0;
  double alpha_primal = 0;
  std::uint32_t iter = 0;
  std::uint32_t ls_trials = 0;
  char32_t alpha_char = 0;
};

/// Capture is on for a thread exactly while its buffer holds a list.
using CaptureBuffer = std::optional<std::vector<IterationRecord>>;

/// Replaces the thread's buffer and returns what it held.
CaptureBuffer swap_capture_buffer(CaptureBuffer buffer);

/// Appends to the thread's buffer, if it has one.
void push_iteration_record(const IterationRecord& record);

/// Records a per-iteration event, unless it comes from inside the restoration phase.
void capture_layer_on_event(std::string_view target, std::span<const log::Field> fields);

/// Whether anybody listens to the per-iteration event: the JSON log or this thread's buffer.
bool iteration_event_wanted();

/// Captures the thread's iterations while it lives, then gives an enclosing solve its buffer back.
class [[nodiscard]] IterationCapture {
 public:
  IterationCapture();
  IterationCapture(const IterationCapture&) = delete;
  IterationCapture& operator=(const IterationCapture&) = delete;
  ~IterationCapture();

  /// The records so far, in iteration order.
  std::vector<IterationRecord> take();

 private:
  CaptureBuffer previous_;
};

}  // namespace tarsel
