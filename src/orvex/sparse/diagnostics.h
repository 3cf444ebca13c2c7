#pragma once

#include <chrono>

/// The environment switches of the solver and the clock of its trace lines. Switch values are
/// compared exactly, letter case included.
namespace orvex {

/// The variable is "1", "on", "yes" or "true".
[[nodiscard]] bool switched_on(const char* variable);

/// The variable is "0", "no", "off" or "false".
[[nodiscard]] bool switched_off(const char* variable);

/// The variable is "1" or "on".
[[nodiscard]] bool trace_requested(const char* variable);

/// Measures the wall-clock time since its construction.
class Stopwatch {
 public:
  [[nodiscard]] double milliseconds() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }

 private:
  using Clock = std::chrono::steady_clock;

  Clock::time_point start_ = Clock::now();
};

}  // namespace orvex
