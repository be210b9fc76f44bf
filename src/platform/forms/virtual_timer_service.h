// virtual_timer_service.h: a TimerService on the virtual tick clock, for headless tests and tools.
// advance(ms) moves the clock forward and fires each due timer at its due time, earliest first (ties in
// the order the timers were started). A tick whose handler ran past the next due time (busy waits move
// the virtual clock too) is followed by one tick at once, as coalesced Windows timer messages are.
// Nested advance() calls (a handler that runs a scripted modal dialog) are allowed.
// Threads: main thread only. Ownership: borrows the clock; install it with install_timer_service.
#pragma once

#include <cstdint>
#include <map>

#include "platform/exec/tick_clock.h"
#include "platform/forms/timer.h"

namespace sorvin::forms {

class VirtualTimerService final : public TimerService {
 public:
  explicit VirtualTimerService(VirtualTickClock& clock) : clock_(clock) {}

  void timer_changed(Timer& timer) override;
  void timer_destroyed(Timer& timer) override;

  void advance(std::uint32_t ms);
  bool scheduled(const Timer& timer) const { return entries_.contains(&timer); }

 private:
  struct Entry {
    std::uint32_t due_ms;
    std::uint64_t order;
  };
  VirtualTickClock& clock_;
  std::map<const Timer*, Entry> entries_;
  std::uint64_t next_order_ = 0;
};

}  // namespace sorvin::forms
