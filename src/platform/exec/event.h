// event.h: signalled events with bounded waits (the Win32 auto-reset and manual-reset events).
// Any thread may set, reset or wait. wait_for never waits longer than its timeout and cannot miss a set()
// that happened before it (the state is kept, not just a notification).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sorvin {

// set() wakes one waiter; a successful wait clears the event again.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initially_set = false) : set_(initially_set) {}
  void set();
  void reset();
  // True when the event was set (and is now cleared); false after timeout_ms.
  bool wait_for(uint32_t timeout_ms);
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;  // guards set_
  std::condition_variable changed_;
  bool set_;
};

// set() releases every waiter and stays set until reset().
class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set = false) : set_(initially_set) {}
  void set();
  void reset();
  bool is_set() const;
  // True when the event is set; false after timeout_ms.
  bool wait_for(uint32_t timeout_ms);
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;  // guards set_
  std::condition_variable changed_;
  bool set_;
};

}  // namespace sorvin
