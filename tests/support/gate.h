// gate.h: a gate a worker waits at until the test opens it, so that the test can act (pause or stop an
// output, ...) while the worker is known to be there. pass() runs on the worker; wait_arrival(), open() and
// close() on the test's thread. Every wait is bounded, so a fault fails instead of hanging: a worker passes
// after 10 s without an open(). Header-only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvin::testing {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  // Waits until the gate is open (at most 10 s).
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
    --waiting_;
  }
  // Waits until a worker waits at the gate.
  bool wait_arrival(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // guarded by mutex_
  int waiting_ = 0;    // guarded by mutex_
};

}  // namespace sorvin::testing
