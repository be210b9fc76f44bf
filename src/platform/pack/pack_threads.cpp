/*
 * Implements the pack's priority setting and its two worker threads. The job thread takes one job
 * at a time under FMutex and runs it unlocked with FBusy set. It then signals FChanged, so
 * WaitIdle can tell an empty queue from a job still running. The clock generator derives each
 * deadline from a fixed start time. It sleeps on FWake with its stop token, so Stop ends the wait
 * early.
 */
#include "platform/pack/pack_threads.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

void SetCurrentThreadPriority(TPackThreadPriority priority) {
  if (priority != tpTimeCritical) return;
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
  // EPERM without the right to real-time scheduling: the thread keeps its normal policy.
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

TRaisedThreadPriority::TRaisedThreadPriority(TPackThreadPriority priority) {
  sched_param param{};
  // If reading the current policy fails, FSaved stays false: the priority is not raised and the
  // destructor restores nothing.
  FSaved = pthread_getschedparam(pthread_self(), &FPolicy, &param) == 0;
  FSchedPriority = param.sched_priority;
  if (FSaved) SetCurrentThreadPriority(priority);
}

TRaisedThreadPriority::~TRaisedThreadPriority() {
  if (!FSaved) return;
  sched_param param{};
  param.sched_priority = FSchedPriority;
  // Going back to a lower policy is always allowed.
  (void)pthread_setschedparam(pthread_self(), FPolicy, &param);
}

TPackJobThread::TPackJobThread(TPackThreadPriority priority)
    : FPriority(priority), FThread([this](std::stop_token stop) { Run(stop); }) {}

TPackJobThread::~TPackJobThread() {
  // The jthread member is declared last and is destroyed first, so it joins the running job before
  // the queue is destroyed; queued jobs are dropped.
  FThread.request_stop();
  FChanged.notify_all();
}

void TPackJobThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(FMutex);
    FJobs.push_back(std::move(job));
  }
  FChanged.notify_all();
}

void TPackJobThread::Clear() {
  {
    std::lock_guard lock(FMutex);
    FJobs.clear();
  }
  FChanged.notify_all();
}

std::size_t TPackJobThread::Pending() const {
  std::lock_guard lock(FMutex);
  return FJobs.size();
}

bool TPackJobThread::WaitIdle(std::uint32_t timeout_ms) {
  std::unique_lock lock(FMutex);
  // FBusy counts as work, so an empty queue while a job is still running is not idle. Run notifies
  // after each job so this test is checked again.
  return FChanged.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return FJobs.empty() && !FBusy; });
}

void TPackJobThread::Run(std::stop_token stop) {
  SetCurrentThreadPriority(FPriority);
  std::unique_lock lock(FMutex);
  while (!stop.stop_requested()) {
    // This wait returns false only when stop is requested with no job queued. A job already queued
    // at stop still runs once before the loop test ends the thread.
    if (!FChanged.wait(lock, stop, [this] { return !FJobs.empty(); })) break;
    auto job = std::move(FJobs.front());
    FJobs.pop_front();
    FBusy = true;
    // The job runs unlocked, so Post, Clear and Pending do not block while it runs.
    lock.unlock();
    try {
      if (job) job();
    } catch (...) {
      // The text is posted before OnError runs. An exception from OnError is posted too, and the
      // thread goes on taking jobs.
      post_thread_error(exception_text(std::current_exception()));
      try {
        if (OnError) OnError();
      } catch (...) {
        post_thread_error(exception_text(std::current_exception()));
      }
    }
    lock.lock();
    FBusy = false;
    FChanged.notify_all();
  }
}

TPackClockGenerator::TPackClockGenerator(std::int64_t period_100ns, std::function<void()> tick,
                                         TPackThreadPriority priority, std::function<void()> on_error)
    : FPeriod(period_100ns < 1 ? 1 : period_100ns),
      FTick(std::move(tick)),
      FOnError(std::move(on_error)),
      FPriority(priority),
      FThread([this](std::stop_token stop) { Run(stop); }) {}

TPackClockGenerator::~TPackClockGenerator() { Stop(); }

std::uint64_t TPackClockGenerator::Ticks() const {
  std::lock_guard lock(FMutex);
  return FTicks;
}

void TPackClockGenerator::Stop() {
  FThread.request_stop();
  FWake.notify_all();
  // From a tick, the thread cannot join itself: Stop only requests the stop, and the loop ends at
  // its next check.
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TPackClockGenerator::Run(std::stop_token stop) {
  SetCurrentThreadPriority(FPriority);
  // Converts 100-ns units to nanoseconds. For example, 100000 becomes 10 ms.
  const auto period = std::chrono::nanoseconds(FPeriod * 100);
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t k = 0;
  std::unique_lock lock(FMutex);
  while (!stop.stop_requested()) {
    auto deadline = start + period * static_cast<std::int64_t>(k + 1);
    const auto now = std::chrono::steady_clock::now();
    if (deadline < now) {
      // Late (a long tick): skip the missed deadlines instead of ticking in a burst.
      k = static_cast<std::uint64_t>((now - start) / period);
      deadline = start + period * static_cast<std::int64_t>(k + 1);
    }
    if (FWake.wait_until(lock, stop, deadline, [] { return false; })) break;
    // The wait ends at the deadline or on a stop request; this test tells the two apart.
    if (stop.stop_requested()) break;
    ++k;
    ++FTicks;
    lock.unlock();
    try {
      FTick();
    } catch (...) {
      post_thread_error(exception_text(std::current_exception()));
      try {
        if (FOnError) FOnError();
      } catch (...) {
        post_thread_error(exception_text(std::current_exception()));
      }
      lock.lock();
      // A raising tick ends the ticking for good, whereas the job thread goes on after a failing
      // job.
      break;
    }
    lock.lock();
  }
}

}  // namespace sorvin
