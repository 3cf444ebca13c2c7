#pragma once

#include <string>
#include <string_view>

#include "tarsel/observability/log_setup.h"

namespace tarsel::testing {

/// Collects the log lines of one thread, DEBUG and above, while it lives.
class CapturedLog {
 public:
  explicit CapturedLog(bool json = false)
      : subscriber_({.filter = log::Filter::parse("debug").value(),
                     .json = json,
                     .write = [this](std::string_view line) { text_ += line; }}) {}

  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
  log::ScopedSubscriber subscriber_;
};

}  // namespace tarsel::testing
