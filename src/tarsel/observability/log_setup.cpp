/*
 * One process-wide atomic pointer names the subscriber that all threads log through, and null
 * means that nothing is written. `init_logging` fills it from the environment, while a
 * `ScopedSubscriber` replaces it for its own lifetime.
 */
#include "tarsel/observability/log_setup.h"

#include <atomic>

#include "base/environment.h"
#include "base/text.h"
#include "tarsel/observability/colour.h"

namespace tarsel::log {
namespace {

std::atomic<const Subscriber*> installed = nullptr;

}  // namespace

Filter build_env_filter() {
  // An unset variable or an invalid directive falls back to INFO for every target.
  if (auto filter = Filter::parse(base::environment("TARSEL_LOG").value_or(""))) return *filter;
  Filter filter;
  filter.add("", Level::Info);
  return filter;
}

Subscriber subscriber_from_environment() {
  Subscriber subscriber{.filter = build_env_filter()};
  subscriber.json =
      base::equal_ignoring_case(base::environment("TARSEL_LOG_FORMAT").value_or(""), "json");
  // The iteration directive is added after those of the environment, so it also overrides one
  // given there for exactly that target.
  if (!subscriber.json) {
    subscriber.colour = log_colour_enabled();
    // People read the iteration table instead.
    subscriber.filter.add(kIteration, Level::Off);
  }
  return subscriber;
}

void init_logging() {
  // Never destroyed: other threads may still log while the process exits.
  static const Subscriber* const process_wide = new Subscriber(subscriber_from_environment());
  // The exchange succeeds only while nothing is installed, so a repeated call or an active
  // `ScopedSubscriber` is left alone.
  const Subscriber* none = nullptr;
  installed.compare_exchange_strong(none, process_wide);
}

bool json_log_mode() {
  const Subscriber* subscriber = installed_subscriber();
  return subscriber != nullptr && subscriber->json;
}

// Acquire ordering makes the subscriber's contents visible along with its pointer.
const Subscriber* installed_subscriber() { return installed.load(std::memory_order_acquire); }

ScopedSubscriber::ScopedSubscriber(Subscriber subscriber)
    : subscriber_(std::move(subscriber)), previous_(installed.exchange(&subscriber_)) {}

// Scopes must end in reverse order, and no thread may still be using this subscriber, which dies
// with the object.
ScopedSubscriber::~ScopedSubscriber() { installed = previous_; }

}  // namespace tarsel::log
