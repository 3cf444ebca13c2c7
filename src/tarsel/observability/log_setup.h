#pragma once

#include <functional>
#include <string_view>

#include "base/format.h"
#include "tarsel/observability/log_filter.h"

namespace tarsel::log {

/// Where events go and in which form.
struct Subscriber {
  Filter filter;
  bool json = false;
  bool colour = false;  ///< Of text lines.
  /// Takes one whole line at a time, from any thread.
  std::function<void(std::string_view)> write = base::write_error;
};

/// The directives of TARSEL_LOG, or "info" when it is unset or invalid.
Filter build_env_filter();

/// The subscriber that the environment asks for.
Subscriber subscriber_from_environment();

/// Installs the environment's subscriber for the life of the process, unless there is one already.
/// Until then nothing is written.
void init_logging();

/// Whether lines are JSON objects, in which case every iteration emits its event.
bool json_log_mode();

/// Null when there is none.
const Subscriber* installed_subscriber();

/// Replaces the process's subscriber while it lives, for a host program that wants the events.
class [[nodiscard]] ScopedSubscriber {
 public:
  explicit ScopedSubscriber(Subscriber subscriber);
  ScopedSubscriber(const ScopedSubscriber&) = delete;
  ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;
  ~ScopedSubscriber();

 private:
  Subscriber subscriber_;
  const Subscriber* previous_;
};

}  // namespace tarsel::log
