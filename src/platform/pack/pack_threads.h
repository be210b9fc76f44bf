// pack_threads.h: the threads of the pack: a FIFO job thread and the clock generator, and the priority
// setting they share.
//
// TPackJobThread runs posted jobs one after another, in order, on its own thread (a decoder's pump-notify
// thread, a device's worker). TPackClockGenerator calls its tick function once per period on its own
// thread; the deadlines are absolute (start + k x period on the steady clock), so ticks do not drift, and
// a late tick does not make the next one wait a whole period. Both follow the pack's thread rule: an
// exception escaping a job or a tick is caught at the thread's top, its text goes to post_thread_error,
// and the OnError hook (the owner's stream stop) runs on that thread. Stop()/destruction wake the thread
// and join it; neither waits for more than the job or tick that is running. Owners declare these members
// after everything the jobs use.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/exec/thread_priority.h"

namespace sorvin {

// The pack's threads take the program's priority levels.
using TPackThreadPriority = TThreadPriority;

// Sets the calling thread's priority. tpTimeCritical asks for SCHED_FIFO (where the system allows it; else
// the thread keeps its normal policy); the others keep the normal policy. Never throws.
void SetCurrentThreadPriority(TPackThreadPriority priority);

// The calling thread at `priority` (as SetCurrentThreadPriority) for the guard's lifetime, then back at the
// policy it had. Threads it starts meanwhile keep the raised priority: a library that starts a thread of
// its own which a time-critical thread then waits on (the sound server's client) is opened under it.
class TRaisedThreadPriority {
 public:
  explicit TRaisedThreadPriority(TPackThreadPriority priority);
  ~TRaisedThreadPriority();
  TRaisedThreadPriority(const TRaisedThreadPriority&) = delete;
  TRaisedThreadPriority& operator=(const TRaisedThreadPriority&) = delete;

 private:
  int FPolicy = 0;
  int FSchedPriority = 0;
  bool FSaved = false;
};

class TPackJobThread {
 public:
  explicit TPackJobThread(TPackThreadPriority priority = tpNormal);
  ~TPackJobThread();
  TPackJobThread(const TPackJobThread&) = delete;
  TPackJobThread& operator=(const TPackJobThread&) = delete;

  // Queues job. Any thread; never blocks on the job thread.
  void Post(std::function<void()> job);
  // Drops the jobs not yet started.
  void Clear();
  std::size_t Pending() const;
  // Blocks until every job posted before the call has run, or timeout_ms passed; true when idle.
  bool WaitIdle(std::uint32_t timeout_ms);
  // Runs on the job thread after a job raised (after the text was posted). Set it before the first Post.
  std::function<void()> OnError;

 private:
  void Run(std::stop_token stop);
  mutable std::mutex FMutex;  // guards FJobs, FBusy
  std::condition_variable_any FChanged;
  std::deque<std::function<void()>> FJobs;
  bool FBusy = false;
  TPackThreadPriority FPriority;
  std::jthread FThread;  // last: joined before the queue goes
};

class TPackClockGenerator {
 public:
  // period in 100-ns units (at least 1); tick runs on the generator's thread.
  // on_error runs on the generator's thread after a tick raised; the ticking then ends.
  TPackClockGenerator(std::int64_t period_100ns, std::function<void()> tick,
                      TPackThreadPriority priority = tpNormal, std::function<void()> on_error = {});
  ~TPackClockGenerator();
  TPackClockGenerator(const TPackClockGenerator&) = delete;
  TPackClockGenerator& operator=(const TPackClockGenerator&) = delete;

  std::int64_t Period() const { return FPeriod; }
  // Ticks delivered so far.
  std::uint64_t Ticks() const;
  // Ends the ticking and joins; safe to call from a tick (then it only stops further ticks).
  void Stop();

 private:
  void Run(std::stop_token stop);
  const std::int64_t FPeriod;
  std::function<void()> FTick;
  std::function<void()> FOnError;
  TPackThreadPriority FPriority;
  mutable std::mutex FMutex;  // guards FTicks
  std::condition_variable_any FWake;
  std::uint64_t FTicks = 0;
  std::jthread FThread;  // last
};

}  // namespace sorvin
