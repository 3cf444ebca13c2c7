/*
 * Reads the CPU, wall and monotonic clocks and sums their differences over a timer's intervals. An
 * interval's start is one reading of the clocks, its end adds the distance to a second one, and
 * the totals add whatever part is still running. A clock that the timer does not read is zero in
 * both readings and so adds nothing.
 */
#include "tarsel/common/timer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace tarsel {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr double kCoarseCpuPeriod = 0.01;

/// The system sums the CPU time over all threads, under locks that they share. Tiny solves that run
/// side by side would queue there if each asked for itself.
double recent_cpu_time(double now) {
  // Each thread keeps its own reading, so no lock is needed here. A thread's first call always
  // asks the system, as `now` is at least 0.
  thread_local double reading = 0.0;
  thread_local double valid_until = 0.0;
  if (now >= valid_until) {
    reading = cpu_time();
    valid_until = now + kCoarseCpuPeriod;
  }
  return reading;
}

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
  // The first call fixes the reference, so times count from there.
  static const auto reference = std::chrono::steady_clock::now();
  return Seconds(std::chrono::steady_clock::now() - reference).count();
}

Timer::Times Timer::read_clocks() const {
  const double mono = monotonic_time();
  if (!reads_all()) return {.mono = mono};
  return {clocks_ == Clocks::All ? cpu_time() : recent_cpu_time(mono), wall_clock_time(), mono};
}

void Timer::begin_interval() {
  start_ = read_clocks();
  running_ = true;
}

void Timer::close_interval() {
  const Times now = read_clocks();
  total_.cpu += now.cpu - start_.cpu;
  total_.wall += now.wall - start_.wall;
  total_.mono += now.mono - start_.mono;
  running_ = false;
}

double Timer::total_cpu_time() const {
  // Even a `Coarse` timer takes the exact CPU time here, against a start that may be up to 0.01 s
  // old.
  return total_.cpu + (running_ && reads_all() ? cpu_time() - start_.cpu : 0);
}

double Timer::total_wall_time() const {
  return total_.wall + (running_ && reads_all() ? wall_clock_time() - start_.wall : 0);
}

double Timer::total_mono_time() const {
  return total_.mono + (running_ ? monotonic_time() - start_.mono : 0);
}

}  // namespace tarsel
