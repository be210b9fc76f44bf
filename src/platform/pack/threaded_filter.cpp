/*
 * Runs a filter's buffer work either directly on the caller's thread or through a bounded job
 * queue drained by one worker thread. FQueueMutex guards the queue, the busy flag and FRunning.
 * FQueueChanged wakes senders waiting for room, the worker waiting for jobs and callers of
 * WaitIdle. StartThread and StopThread swap FThread under the mutex and join outside it. When
 * StopThread is called from the worker's own job, it parks the thread instead of joining it.
 */
#include "platform/pack/threaded_filter.h"

#include <chrono>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

namespace {
// A full queue blocks its sender in steps of this length, re-checking that the thread still runs.
constexpr auto kFullQueueStep = std::chrono::milliseconds(100);
}  // namespace

TDspBasicThreadedEnableFilter::TDspBasicThreadedEnableFilter() = default;

TDspBasicThreadedEnableFilter::~TDspBasicThreadedEnableFilter() { StopThread(); }

void TDspBasicThreadedEnableFilter::Enabled(bool value) {
  Change(FEnabled, value, [this] { EnabledChanged(); });
}

void TDspBasicThreadedEnableFilter::Threaded(bool value) {
  // Nothing happens when Change reports the value unchanged, so setting the same value twice
  // neither restarts nor stops the thread.
  if (!Change(FThreaded, value)) return;
  if (value)
    StartThread();
  else
    StopThread();
}

void TDspBasicThreadedEnableFilter::StartThread() {
  std::unique_ptr<std::jthread> retired;
  {
    std::lock_guard lock(FQueueMutex);
    // A live thread that has not been asked to stop is kept. A parked one, already asked to stop,
    // is replaced and then joined after the mutex is released.
    if (FThread && !FThread->get_stop_token().stop_requested()) return;
    retired = std::move(FThread);  // one that was switched off from its own job
    FRunning = true;
    FThread = std::make_unique<std::jthread>([this](std::stop_token stop) { Run(stop); });
  }
  if (retired) retired->join();
}

void TDspBasicThreadedEnableFilter::StopThread() {
  std::unique_ptr<std::jthread> thread;
  {
    std::lock_guard lock(FQueueMutex);
    thread = std::move(FThread);
    FRunning = false;
    // With FRunning false and the queue cleared, blocked senders drop their entry instead of
    // waiting, and the worker finds nothing left to run.
    FQueue.clear();
  }
  if (!thread) return;
  thread->request_stop();
  FQueueChanged.notify_all();
  if (thread->get_id() == std::this_thread::get_id()) {
    // Switched off from its own job: it ends after this job and is joined by the next start or the
    // destructor (which never runs on this thread).
    std::lock_guard lock(FQueueMutex);
    if (!FThread) FThread = std::move(thread);
    return;
  }
  thread->join();
}

void TDspBasicThreadedEnableFilter::Flush() {
  {
    std::lock_guard lock(FQueueMutex);
    FQueue.clear();
  }
  FQueueChanged.notify_all();
}

std::size_t TDspBasicThreadedEnableFilter::QueuedCount() const {
  std::lock_guard lock(FQueueMutex);
  return FQueue.size();
}

bool TDspBasicThreadedEnableFilter::WaitIdle(std::uint32_t timeout_ms) {
  std::unique_lock lock(FQueueMutex);
  return FQueueChanged.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [this] { return FQueue.empty() && !FBusy; });
}

void TDspBasicThreadedEnableFilter::SingleOperation(TSigAudioBuffer buffer) {
  if (!Threaded()) {
    IntSingleOperation(std::move(buffer));
    return;
  }
  Enqueue([this, buffer = std::move(buffer)]() mutable { IntSingleOperation(std::move(buffer)); });
}

void TDspBasicThreadedEnableFilter::QueueOperation(std::function<void()> job) {
  if (!Threaded()) {
    job();
    return;
  }
  Enqueue(std::move(job));
}

void TDspBasicThreadedEnableFilter::Enqueue(std::function<void()> job) {
  // The limit is read before the queue mutex is taken.
  const std::size_t limit = QueueSize();
  std::unique_lock lock(FQueueMutex);
  while (FRunning && FQueue.size() >= limit) FQueueChanged.wait_for(lock, kFullQueueStep);
  if (!FRunning) return;  // threading switched off meanwhile: the entry is dropped like the queued ones
  FQueue.push_back(std::move(job));
  lock.unlock();
  FQueueChanged.notify_all();
}

void TDspBasicThreadedEnableFilter::Run(std::stop_token stop) {
  SetCurrentThreadPriority(ThreadPriority());
  std::unique_lock lock(FQueueMutex);
  while (!stop.stop_requested()) {
    // The stop-token wait returns the predicate's value. After a stop request with an empty queue
    // that value is false, and the loop ends.
    if (!FQueueChanged.wait(lock, stop, [this] { return !FQueue.empty(); })) break;
    auto job = std::move(FQueue.front());
    FQueue.pop_front();
    // FBusy stays true while the job runs without the lock, so WaitIdle does not report idle
    // between taking a job and finishing it.
    FBusy = true;
    lock.unlock();
    FQueueChanged.notify_all();
    try {
      job();
    } catch (...) {
      post_thread_error(exception_text(std::current_exception()));
      try {
        StreamStop();
      } catch (...) {
        post_thread_error(exception_text(std::current_exception()));
      }
    }
    lock.lock();
    FBusy = false;
    FQueueChanged.notify_all();
  }
}

}  // namespace sorvin
