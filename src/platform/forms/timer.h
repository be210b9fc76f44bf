// timer.h: the timer model (VCL TTimer): Interval in ms, Enabled, Tag, OnTimer.
// A timer does not tick by itself: the installed TimerService (the Qt view's, or the virtual one of the
// tests) is told of every change and calls fire() when the interval has passed. Changing Interval or
// Enabled restarts the count, as on Windows. Ticks keep coming while a modal dialog is open (the modal
// loop runs the service), so OnTimer may run again inside itself; handlers guard with state as the
// program does. Without an installed service timers never tick.
// Threads: main thread only. Ownership: forms hold their timers as members; services borrow them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sorvin::forms {

class Timer;
using TimerEvent = std::function<void(Timer& Sender)>;

class TimerService {
 public:
  virtual ~TimerService() = default;
  // Enabled or Interval changed: restart (active()) or stop counting for this timer.
  virtual void timer_changed(Timer& timer) = 0;
  // The timer is being destroyed; the service must forget it.
  virtual void timer_destroyed(Timer& timer) = 0;
};

// The process-wide service (borrowed; nullptr uninstalls). Timers created earlier are announced to a
// newly installed service when they are next changed.
void install_timer_service(TimerService* service);
TimerService* timer_service();

class Timer {
 public:
  Timer(std::string name, std::uint32_t interval_ms, bool enabled = false);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  const std::string& Name() const { return name_; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_ms_; }
  void SetInterval(std::uint32_t interval_ms);
  std::int32_t Tag() const { return tag_; }
  void SetTag(std::int32_t tag) { tag_ = tag; }
  // Ticks only when enabled and the interval is not 0.
  bool active() const { return enabled_ && interval_ms_ > 0; }

  TimerEvent OnTimer;

  // Called by the service: runs OnTimer (when set) inside the handler boundary when still active.
  void fire();
  // A tick now, ahead of the count: fire(), then, when still active, the count restarts, so the next tick
  // comes a whole interval later.
  void fire_now();

 private:
  void announce();
  std::string name_;
  std::uint32_t interval_ms_;
  bool enabled_;
  std::int32_t tag_ = 0;
};

}  // namespace sorvin::forms
