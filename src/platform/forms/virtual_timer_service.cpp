/*
 * Runs timers on a virtual clock: timer_changed keeps one entry per active timer (due tick and
 * start sequence), and advance repeatedly fires the earliest entry due by the target, after moving
 * the clock to its due tick.
 */
#include "platform/forms/virtual_timer_service.h"

#include <algorithm>

namespace sorvin::forms {

namespace {
// Signed distance a - b on the wrapping 32-bit tick counter.
std::int32_t ticks_between(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }
}  // namespace

void VirtualTimerService::timer_changed(Timer& timer) {
  if (timer.active()) {
    entries_[&timer] = Entry{clock_.GetTickCount() + timer.Interval(), next_order_++};
  } else {
    entries_.erase(&timer);
  }
}

void VirtualTimerService::timer_destroyed(Timer& timer) { entries_.erase(&timer); }

void VirtualTimerService::advance(std::uint32_t ms) {
  const std::uint32_t target = clock_.GetTickCount() + ms;
  for (;;) {
    const Timer* next = nullptr;
    Entry best{};
    for (const auto& [timer, entry] : entries_) {
      // The signed distance survives wrap: a due of 5 against a target of 0xFFFFFFFB is 10 ahead,
      // so that entry is skipped.
      if (ticks_between(entry.due_ms, target) > 0) {
        continue;
      }
      if (next == nullptr || ticks_between(entry.due_ms, best.due_ms) < 0 ||
          (entry.due_ms == best.due_ms && entry.order < best.order)) {
        next = timer;
        best = entry;
      }
    }
    if (next == nullptr) {
      break;
    }
    const std::uint32_t now = clock_.GetTickCount();
    if (ticks_between(best.due_ms, now) > 0) {
      clock_.advance(best.due_ms - now);
    }
    Timer& timer = *const_cast<Timer*>(next);
    // Rescheduling from the due tick, not from the clock, keeps a 100 ms timer at 100, 200, 300
    // without drift; writing the entry before fire lets the handler's stop or restart replace it.
    entries_[next] = Entry{best.due_ms + timer.Interval(), next_order_++};
    timer.fire();
    // The handler may have stopped, restarted or destroyed the timer, or let time pass in busy waits.
    if (auto found = entries_.find(next); found != entries_.end() && found->second.order == next_order_ - 1) {
      const std::uint32_t after = clock_.GetTickCount();
      // A matching order means the handler left the entry alone; a due tick already passed is
      // pulled to now, so an overrun yields one immediate tick instead of a burst.
      if (ticks_between(found->second.due_ms, after) < 0) {
        found->second.due_ms = after;
      }
    }
  }
  // The clock ends at the target even when nothing was due, unless a nested advance has already
  // carried it past.
  const std::uint32_t now = clock_.GetTickCount();
  if (ticks_between(target, now) > 0) {
    clock_.advance(target - now);
  }
}

}  // namespace sorvin::forms
