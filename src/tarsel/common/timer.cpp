#include "tarsel/common/timer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace tarsel {
namespace {

using Seconds = std::chrono::duration<double>;

}  // namespace

double cpu_time() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return monotonic_time();
  return Seconds(std::chrono::seconds(usage.ru_utime.tv_sec) +
                 std::chrono::microseconds(usage.ru_utime.tv_usec))
      .count();
}

double wall_clock_time() {
  return std::max(0.0, Seconds(std::chrono::system_clock::now().time_since_epoch()).count());
}

double monotonic_time() {
  static const auto reference = std::chrono::steady_clock::now();
  return Seconds(std::chrono::steady_clock::now() - reference).count();
}

void Timer::begin_interval() {
  if (clocks_ == Clocks::All) {
    start_.cpu = cpu_time();
    start_.wall = wall_clock_time();
  }
  start_.mono = monotonic_time();
  running_ = true;
}

void Timer::close_interval() {
  total_ = {total_cpu_time(), total_wall_time(), total_mono_time()};
  running_ = false;
}

double Timer::total_cpu_time() const {
  return total_.cpu + (running_ && clocks_ == Clocks::All ? cpu_time() - start_.cpu : 0);
}

double Timer::total_wall_time() const {
  return total_.wall + (running_ && clocks_ == Clocks::All ? wall_clock_time() - start_.wall : 0);
}

double Timer::total_mono_time() const {
  return total_.mono + (running_ ? monotonic_time() - start_.mono : 0);
}

}  // namespace tarsel
