// main_executor.h: the one way work reaches the main thread. Components post functions; the view (Qt) or a
// test pumps them on the main thread, in the order they were posted.
// Ownership: main() or a test fixture owns the executor and installs it (borrowed) for the process;
// install_main_executor(nullptr) before destroying it. post() may be called from any thread; functions
// posted to a destroyed or never-pumped executor are dropped with it. Every posted function runs inside
// the handler boundary (handler_boundary.h), so an exception never escapes into the loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sorvin {

class MainExecutor {
 public:
  virtual ~MainExecutor();
  // Queues fn to run on the main thread. Any thread; never blocks on the main thread.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;
};

// The installed executor; throws std::logic_error "No main executor is installed" when none is.
MainExecutor& main_executor();
// Borrowed; nullptr uninstalls. Call on the main thread while no other thread posts.
void install_main_executor(MainExecutor* executor);
// True when an executor is installed.
bool has_main_executor();

// A Qt-free executor for tests and command-line tools. The thread that constructs it is its main thread;
// run_pending() and run_until() must be called on that thread.
class LoopExecutor final : public MainExecutor {
 public:
  LoopExecutor();
  ~LoopExecutor() override;
  LoopExecutor(const LoopExecutor&) = delete;
  LoopExecutor& operator=(const LoopExecutor&) = delete;

  void post(std::function<void()> fn) override;
  bool is_main_thread() const override;

  // Runs the functions queued at the time of the call (not those they post in turn); returns how many ran.
  std::size_t run_pending();
  // Runs posted functions as they arrive until done() is true or the timeout has passed; blocks on a
  // condition variable between functions. done() is checked before the first wait and after each function
  // (and each wake()), so a state that another thread changes without posting must be followed by wake().
  // Returns done().
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Any thread: makes a running run_until() check done() again.
  void wake() { post({}); }
  // Functions queued and not yet run.
  std::size_t pending() const;

 private:
  std::thread::id main_thread_;
  mutable std::mutex mutex_;  // guards queue_
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace sorvin
