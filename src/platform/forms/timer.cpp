/*
 * Holds timer state only; the installed TimerService does the counting. Construction, Enabled or
 * Interval changes and fire_now are announced to it, and destruction is reported so it can forget
 * the timer. With no service installed, announcements are dropped.
 */
#include "platform/forms/timer.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {

namespace {
TimerService* g_timer_service = nullptr;
}

void install_timer_service(TimerService* service) { g_timer_service = service; }

TimerService* timer_service() { return g_timer_service; }

Timer::Timer(std::string name, std::uint32_t interval_ms, bool enabled)
    : name_(std::move(name)), interval_ms_(interval_ms), enabled_(enabled) {
  announce();
}

// Tells the service so it drops its borrowed reference.
Timer::~Timer() {
  if (g_timer_service != nullptr) {
    g_timer_service->timer_destroyed(*this);
  }
}

void Timer::SetEnabled(bool enabled) {
  if (enabled_ != enabled) {
    enabled_ = enabled;
    announce();
  }
}

void Timer::SetInterval(std::uint32_t interval_ms) {
  if (interval_ms_ != interval_ms) {
    interval_ms_ = interval_ms;
    announce();
  }
}

void Timer::fire() {
  // An inactive timer or one without a handler does nothing, not even the after-event hook.
  if (!active() || !OnTimer) {
    return;
  }
  run_user_event([&] { OnTimer(*this); });
}

void Timer::fire_now() {
  fire();
  // Active is re-checked because OnTimer may have disabled the timer or set its interval to 0.
  if (active()) announce();
}

void Timer::announce() {
  if (g_timer_service != nullptr) {
    g_timer_service->timer_changed(*this);
  }
}

}  // namespace sorvin::forms
