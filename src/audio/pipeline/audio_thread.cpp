/*
 * Runs each output's worker thread. One shared State (mutex, condition variable and flags) carries
 * the handshakes with the main thread. Execute sleeps in SoftSleep until request_run, runs run_job
 * for the requested run id, then loops back. request_stop, request_pause and wake_from_pause set
 * flags and notify; the waits wake on the same condition variable. run_job drives Prepare, the
 * DoOutput loop with its progress and pause checks, the done step and OnSyncDone, then posts the
 * done event tagged with its run id.
 */
#include "audio/pipeline/audio_thread.h"

#include <exception>
#include <string>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/pipeline/event_handler.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/tick_clock.h"

namespace sorvin {

bool TAudioThread::State::wait_sleeping_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex);
  // True when the worker is asleep or terminated within the timeout.
  return changed.wait_for(lock, timeout, [this] { return Sleeping || terminated; });
}

TAudioThread::TAudioThread(TAudioOutput& parent)
    : Parent(parent), state_(std::make_shared<State>()), thread_([this](std::stop_token stop) { Execute(stop); }) {}

TAudioThread::~TAudioThread() {
  {
    std::lock_guard lock(state_->mutex);
    state_->terminated = true;
    // terminated ends the SoftSleep and SoftPause waits, and Stop ends the job loop; the stop
    // token then ends Execute's outer loop before the join.
    state_->Stop = true;
  }
  state_->changed.notify_all();
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void TAudioThread::request_run(std::uint64_t run_id) {
  {
    std::lock_guard lock(state_->mutex);
    // Written under the mutex, so Execute reads the id that goes with this run_requested.
    next_run_id_ = run_id;
    state_->Stop = false;
    state_->SetPause = false;
    state_->Paused = false;
    state_->Stopped = false;
    state_->Sleeping = false;  // from now on the worker counts as running, even before it wakes
    state_->run_requested = true;
  }
  state_->changed.notify_all();
}

void TAudioThread::request_stop(bool notify) {
  {
    std::lock_guard lock(state_->mutex);
    // A synchronous Stop passes false here, which suppresses OnDone until set_do_notify(true).
    state_->DoNotify = notify;
    state_->Stop = true;
  }
  state_->changed.notify_all();
}

void TAudioThread::wait_until_stopped() {
  std::unique_lock lock(state_->mutex);
  // Stopped is set by Execute once no further job is pending.
  state_->changed.wait(lock, [this] { return state_->Sleeping || state_->Stopped || state_->terminated; });
}

void TAudioThread::set_do_notify(bool value) {
  std::lock_guard lock(state_->mutex);
  state_->DoNotify = value;
}

bool TAudioThread::do_notify() const {
  std::lock_guard lock(state_->mutex);
  return state_->DoNotify;
}

void TAudioThread::request_pause() {
  {
    std::lock_guard lock(state_->mutex);
    state_->SetPause = true;
  }
  state_->changed.notify_all();
}

bool TAudioThread::WaitForPause() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_for(lock, kPauseHandshakeTimeout, [this] {
    return state_->Paused || state_->Sleeping || state_->Stopped || state_->terminated;
  });
  // A run that ends or goes to sleep instead of pausing also ends the wait, and returns false.
  return state_->Paused;
}

void TAudioThread::wake_from_pause() {
  std::unique_lock lock(state_->mutex);
  // Does nothing unless the worker is paused; otherwise waits, bounded, for SoftPause to clear
  // Paused.
  if (!state_->Paused) return;
  state_->resume_requested = true;
  state_->changed.notify_all();
  state_->changed.wait_for(lock, kPauseHandshakeTimeout, [this] { return !state_->Paused; });
}

bool TAudioThread::paused() const {
  std::lock_guard lock(state_->mutex);
  return state_->Paused;
}

bool TAudioThread::sleeping() const {
  std::lock_guard lock(state_->mutex);
  return state_->Sleeping;
}

bool TAudioThread::stop_requested() const {
  std::lock_guard lock(state_->mutex);
  return state_->Stop;
}

bool TAudioThread::SoftSleep() {
  std::unique_lock lock(state_->mutex);
  // A Run that came before this point already counts the worker as running; do not hide it.
  if (!state_->run_requested) {
    state_->Sleeping = true;
    state_->changed.notify_all();
  }
  // Consumes run_requested, so one request starts one job.
  state_->changed.wait(lock, [this] { return state_->run_requested || state_->terminated; });
  if (state_->terminated) return false;
  state_->run_requested = false;
  state_->Sleeping = false;
  return true;
}

void TAudioThread::SoftPause() {
  std::unique_lock lock(state_->mutex);
  // Clears SetPause so the next round does not pause again. A Stop also ends the pause, so a
  // stopped run can finish.
  state_->SetPause = false;
  state_->Paused = true;
  state_->resume_requested = false;
  state_->changed.notify_all();
  state_->changed.wait(lock, [this] { return state_->resume_requested || state_->Stop || state_->terminated; });
  state_->Paused = false;
  state_->resume_requested = false;
  state_->changed.notify_all();
}

void TAudioThread::Priority(TThreadPriority value) {
  priority_ = value;
  // A worker that records its id after this read applies the new value itself.
  const int worker = worker_thread_id_.load();
  if (worker != 0) set_thread_priority(worker, value);
}

void TAudioThread::Execute(std::stop_token stop) {
  worker_id_ = std::this_thread::get_id();
  // The id is recorded before the priority is applied, so a later Priority call can reach this
  // thread.
  worker_thread_id_ = current_thread_id();
  set_current_thread_priority(priority_.load());
  while (!stop.stop_requested()) {
    if (!SoftSleep()) return;
    // Jobs follow each other without a sleep while a Run arrived during the last one's done step
    // (from OnSyncDone, or from the main thread just after Busy was cleared).
    for (;;) {
      std::uint64_t run_id;
      {
        std::lock_guard lock(state_->mutex);
        // Read under the mutex; a Run during the job changes it, and the loop below then picks up
        // the new id.
        run_id = next_run_id_;
      }
      run_job(run_id);
      std::lock_guard lock(state_->mutex);
      // A Run made from OnSyncDone sets run_requested, so the next job starts without sleeping and
      // Sleeping stays false.
      if (state_->run_requested && !state_->terminated) {
        state_->run_requested = false;
        continue;
      }
      // Wakes wait_until_stopped in a synchronous Stop.
      state_->Stopped = true;
      state_->changed.notify_all();
      break;
    }
  }
}

namespace {

// A failure's text with the system's reason after it, unless the text says it already.
std::string with_reason(const std::string& message, const std::string& reason) {
  if (reason.empty() || message.find(reason) != std::string::npos) return message;
  // "Error writing file" with reason "Input/output error" gives "Error writing file (Input/output
  // error)".
  return message + " (" + reason + ")";
}

}  // namespace

void TAudioThread::run_job(std::uint64_t run_id) {
  auto record_failure = [this](const std::string& message) {
    // The failure is stored, OnThreadException is posted to the main thread, and Stop stays set
    // until the next Run.
    Parent.set_exception_message(with_reason(message, Parent.failure_reason()), false);
    const TThreadExceptionEvent handler = Parent.handler_copy(Parent.FOnThreadException);
    if (handler) {
      PostGenericEvent(Parent, [handler](EventSender& sender) { handler(static_cast<TAudioOutput&>(sender)); });
    }
    std::lock_guard lock(state_->mutex);
    state_->Stop = true;  // stays set until the next Run clears it
  };

  try {
    Parent.Prepare();
    Parent.CanOutput = true;
    bool more = true;
    while (more && !stop_requested()) {
      const int delay_ms = Delay();
      // Delays of 5 ms or less are not slept at all.
      if (delay_ms > 5) tick_clock().sleep_ms(static_cast<std::uint32_t>(delay_ms));
      const std::int32_t progress = Parent.Progress();
      // Progress is posted only when the whole percent changes: 25 then 25 posts nothing, 26 posts
      // once.
      if (progress != Parent.CurProgr) {
        Parent.CurProgr = progress;
        const TOutputProgressEvent handler = Parent.handler_copy(Parent.FOnProgress);
        if (handler) {
          PostOnProgress(Parent, [handler](EventSender& sender) { handler(static_cast<TAudioOutput&>(sender)); });
        }
      }
      bool pause_asked;
      {
        std::lock_guard lock(state_->mutex);
        pause_asked = state_->SetPause;
      }
      // The pause handshake happens before the next DoOutput, so nothing is pulled while paused.
      if (pause_asked) SoftPause();
      // Abort is true only when a stop arrived after the loop condition was checked.
      more = Parent.DoOutput(stop_requested());
    }
    // An input that met damage delivered what it could; the run ends through the error path all the same.
    if (TAudioInput* input = Parent.FInput.load()) {
      if (const std::string damage = input->Damage(); !damage.empty()) throw EAudioException(damage);
    }
    std::lock_guard lock(state_->mutex);
    // A clean finish clears Stop; the failure paths leave it set.
    state_->Stop = false;
  } catch (const std::exception& error) {
    record_failure(error.what());
  } catch (...) {
    record_failure("Unknown error in the output thread");
  }

  try {
    Parent.WhenDone();
  } catch (const std::exception& error) {
    // A writer that could not finish its file must not look like a success.
    Parent.Busy = false;
    Parent.set_exception_message(with_reason(error.what(), Parent.failure_reason()), true);
  } catch (...) {
    Parent.Busy = false;
    Parent.set_exception_message("Unknown error in the output thread", true);
  }

  const TOutputDoneEvent sync_done = Parent.handler_copy(Parent.FOnSyncDone);
  if (sync_done) run_handler([&] { sync_done(Parent); });
  // Posted last and tagged with run_id, so deliver_done can tell this run from any later one.
  PostOnDone(Parent, *this, run_id);
}

}  // namespace sorvin
