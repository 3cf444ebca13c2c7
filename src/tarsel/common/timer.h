#pragma once

namespace tarsel {

/// Seconds of user CPU time that the process has used. This one costs a system call.
double cpu_time();
/// Seconds since the Unix epoch.
double wall_clock_time();
/// Seconds since a fixed instant of this process; never decreases.
double monotonic_time();

/// Adds up the time between each `start` and its `end`. A running interval counts in the totals.
class Timer {
 public:
  /// Reading a clock can cost more than the timed task, so a timer reads only those it is asked to.
  /// `Coarse` is `All`, but takes a CPU time that is some milliseconds old for an interval's ends.
  enum class Clocks { None, Monotonic, Coarse, All };

  explicit Timer(Clocks clocks = Clocks::All) : clocks_(clocks) {}

  void start() {
    if (clocks_ != Clocks::None) begin_interval();
  }
  void end() {
    if (running_) close_interval();
  }

  [[nodiscard]] double total_cpu_time() const;
  [[nodiscard]] double total_wall_time() const;
  [[nodiscard]] double total_mono_time() const;

 private:
  struct Times {
    double cpu = 0;
    double wall = 0;
    double mono = 0;
  };

  void begin_interval();
  void close_interval();
  [[nodiscard]] bool reads_all() const { return clocks_ >= Clocks::Coarse; }
  [[nodiscard]] Times read_clocks() const;

  Clocks clocks_;
  bool running_ = false;
  Times start_;
  Times total_;
};

/// Runs a timer for the length of a scope. A null timer is allowed and does nothing.
class [[nodiscard]] ScopedTimer {
 public:
  explicit ScopedTimer(Timer* timer) : timer_(timer) {
    if (timer_ != nullptr) timer_->start();
  }
  explicit ScopedTimer(Timer& timer) : ScopedTimer(&timer) {}
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;
  ~ScopedTimer() {
    if (timer_ != nullptr) timer_->end();
  }

 private:
  Timer* timer_;
};

}  // namespace tarsel
