/*
 * The installed executor sits in an atomic pointer that is read with acquire ordering.
 * LoopExecutor is a mutex-guarded deque with a condition variable: post() appends and notifies,
 * run_pending() runs a snapshot swapped out of the queue, and run_until() pops one function at a
 * time. Every function runs through run_handler, so exceptions stop there.
 */
#include "platform/exec/main_executor.h"

#include <atomic>
#include <stdexcept>

#include "platform/exec/handler_boundary.h"

namespace sorvin {

namespace {
// The installed executor (borrowed). Atomic because workers read it while main() installs it.
std::atomic<MainExecutor*> g_main_executor{nullptr};
}  // namespace

MainExecutor::~MainExecutor() = default;

MainExecutor& main_executor() {
  MainExecutor* executor = g_main_executor.load(std::memory_order_acquire);
  if (executor == nullptr) throw std::logic_error("No main executor is installed");
  return *executor;
}

void install_main_executor(MainExecutor* executor) { g_main_executor.store(executor, std::memory_order_release); }

bool has_main_executor() { return g_main_executor.load(std::memory_order_acquire) != nullptr; }

LoopExecutor::LoopExecutor() : main_thread_(std::this_thread::get_id()) {}

LoopExecutor::~LoopExecutor() = default;

void LoopExecutor::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  queued_.notify_one();
}

bool LoopExecutor::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

std::size_t LoopExecutor::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t LoopExecutor::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping out the whole queue leaves functions posted by this batch for the next call, and
    // the lock is not held while the batch runs.
    batch.swap(queue_);
  }
  for (auto& fn : batch) run_handler(fn);
  return batch.size();
}

bool LoopExecutor::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    std::function<void()> fn;
    {
      std::unique_lock lock(mutex_);
      // At the deadline the result is done() as it stands. An empty function posted by wake()
      // passes harmlessly through run_handler, and the loop then checks done() again.
      if (!queued_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return done();
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    run_handler(fn);
  }
  return true;
}

}  // namespace sorvin
