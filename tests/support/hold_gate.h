// hold_gate.h: holds a worker at a point of the test's choosing until the test releases it, so that the test
// can act (stop an output, ...) while the worker is known to be there. hold() runs on the worker;
// wait_until_held() and release() on the test's thread. Every wait is bounded: a hold ends after 20 s
// without a release, and wait_until_held says false after its timeout. Header-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvin::testing {

class HoldGate {
 public:
  // Tells the test the worker is here and waits for release() (at most 20 s).
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
  }
  bool wait_until_held(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;      // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

}  // namespace sorvin::testing
