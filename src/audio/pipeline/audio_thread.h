// audio_thread.h: the worker thread every output owns; it runs the output's jobs.
//
// A job: the output's Prepare, then DoOutput round after round until it returns false or a stop is asked,
// then the done step, OnSyncDone (on this thread) and the done event. Between rounds it posts progress when
// the whole percent changes and honours a pause request. Between jobs it sleeps until the next Run.
//
// Every flag the output, the worker and the dispatcher share lives in State under one mutex, and every wait
// is a condition wait on a predicate, so a wake-up cannot be missed: a Run that arrives before the worker
// has gone to sleep is seen when it gets there. State is shared (shared_ptr) with a done event in flight,
// so the dispatcher may wait on it after the output is gone.
//
// Ownership: owned by its TAudioOutput, created with it and joined by its destructor. The request_* and
// wait_* calls are made by the output (main thread); Execute runs on the worker. Exceptions escaping a job
// end that job with their text in the output's ExceptionMessage; none ends the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/exec/thread_priority.h"

namespace sorvin {

class TAudioOutput;

// The limit of the pause handshake, and of the wait for a resumed worker to leave its pause.
inline constexpr std::chrono::milliseconds kPauseHandshakeTimeout{5000};

class TAudioThread {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;  // notified on every change below
    bool Stop = false;       // the request to end the current job (output)
    bool SetPause = false;   // the request to pause (output)
    bool Paused = false;     // the worker waits in its pause (worker)
    bool Sleeping = true;    // the worker waits between jobs (worker; cleared by a Run request)
    bool Stopped = false;    // a job has ended and the worker is about to sleep (worker; cleared by Run)
    bool DoNotify = true;    // false while a synchronous stop is under way: no OnDone
    bool run_requested = false;
    bool resume_requested = false;
    bool terminated = false;
    // Waits until the worker sleeps between jobs or is gone; false after `timeout`.
    bool wait_sleeping_for(std::chrono::milliseconds timeout);
  };

  explicit TAudioThread(TAudioOutput& Parent);
  // Asks the worker to end, wakes it and joins it. The output stops its job first.
  ~TAudioThread();
  TAudioThread(const TAudioThread&) = delete;
  TAudioThread& operator=(const TAudioThread&) = delete;

  // Output side (Run, Stop, Pause, Resume).
  // Clears Stop, SetPause, Paused and Stopped and wakes the worker for the job `run_id`.
  void request_run(std::uint64_t run_id);
  // Stop := true, DoNotify := notify; wakes a paused worker.
  void request_stop(bool notify);
  // Blocks until the worker sleeps or has marked its job stopped. Ends because the worker checks Stop
  // between rounds.
  void wait_until_stopped();
  void set_do_notify(bool value);
  bool do_notify() const;
  // Sets SetPause.
  void request_pause();
  // WaitForPause: until the worker is paused (or its job has ended), at most kPauseHandshakeTimeout;
  // true when it paused.
  bool WaitForPause();
  // Wakes a paused worker and waits (at most kPauseHandshakeTimeout) until it has left its pause.
  void wake_from_pause();
  bool paused() const;
  bool sleeping() const;
  bool is_worker_thread() const { return std::this_thread::get_id() == worker_id_.load(); }

  // Delay: ms between rounds, 0 ... 100; above 5 the worker sleeps that long each round.
  int Delay() const { return delay_ms_.load(); }
  void Delay(int ms) { delay_ms_.store(ms); }

  // The worker's priority (tpNormal at creation). Setting it applies it at once to a running worker,
  // else when the worker starts, as far as the system allows (thread_priority.h).
  TThreadPriority Priority() const { return priority_.load(); }
  void Priority(TThreadPriority value);

  const std::shared_ptr<State>& state() const { return state_; }

 private:
  void Execute(std::stop_token stop);
  void run_job(std::uint64_t run_id);
  // Between jobs: waits for a Run or termination; false on termination.
  bool SoftSleep();
  // Inside a round boundary: signals the pause handshake and waits for a resume or a stop.
  void SoftPause();
  bool stop_requested() const;

  TAudioOutput& Parent;
  std::shared_ptr<State> state_;
  std::atomic<int> delay_ms_{0};
  std::uint64_t next_run_id_ = 0;  // guarded by state_->mutex
  std::atomic<std::thread::id> worker_id_{};
  std::atomic<int> worker_thread_id_{0};  // the kernel's id of the worker, 0 until it runs
  std::atomic<TThreadPriority> priority_{tpNormal};
  std::jthread thread_;  // last: stopped and joined before the members above go
};

}  // namespace sorvin
