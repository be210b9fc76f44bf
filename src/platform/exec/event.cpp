/*
 * Both events are a flag guarded by a mutex, plus a condition variable whose waits test the flag.
 * Because the waits test the flag, a set() made before a wait is still seen and spurious wakeups
 * are ignored. The auto-reset wait clears the flag under the same lock in which it found it set,
 * so each set() releases one waiter.
 */
#include "platform/exec/event.h"

namespace sorvin {

void AutoResetEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  // Notifying after the lock is released means the woken thread does not have to block on the
  // mutex.
  changed_.notify_one();
}

void AutoResetEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool AutoResetEvent::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return set_; })) return false;
  set_ = false;
  return true;
}

bool AutoResetEvent::wait_for(uint32_t timeout_ms) { return wait_for(std::chrono::milliseconds(timeout_ms)); }

void ManualResetEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool ManualResetEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool ManualResetEvent::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

bool ManualResetEvent::wait_for(uint32_t timeout_ms) { return wait_for(std::chrono::milliseconds(timeout_ms)); }

}  // namespace sorvin
