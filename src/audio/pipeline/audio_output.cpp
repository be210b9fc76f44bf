/*
 * Runs the output base's lifecycle. Run raises the run id under RunCS and hands it to the
 * TAudioThread worker. Stop asks the worker to stop; a synchronous Stop waits for it while the
 * output's events are blocked and cleared. deliver_done, on the main thread, clears Busy only for
 * the current run. The streamed and file layers keep either an own or a borrowed TAudioFileStream,
 * and record a failed close so the done step can raise it after Done. Handlers and the exception
 * message have their own mutexes, so the worker works on copies while the main thread replaces
 * them.
 */
#include "audio/pipeline/audio_output.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_thread.h"
#include "audio/pipeline/property_value.h"

namespace sorvin {

// ---- TAudioOutput ------------------------------------------------------------------------------

TAudioOutput::TAudioOutput() : Thread(std::make_unique<TAudioThread>(*this)) {}

TAudioOutput::~TAudioOutput() {
  // Stop throws on the worker, so prepare_destruction is skipped when the output is destroyed from
  // its own thread.
  if (!Thread->is_worker_thread()) prepare_destruction();
  // Removes this output from its input's registrations before the worker goes.
  replace_input(nullptr);
  // Destroying the TAudioThread sets terminated and joins the worker, so no job outlives the
  // members below Thread.
  Thread.reset();
}

void TAudioOutput::prepare_destruction() {
  neutralise_events();
  // A synchronous stop returns only after the worker has left the job, so nothing it uses is freed
  // under it.
  Stop(false);
}

void TAudioOutput::SetInput(TAudioInput* Value) {
  if (Busy) {
    // The old input is no longer pulled by the time the inputs are swapped.
    Stop(false);
    replace_input(Value);
    // Unsetting the input of a running output ends the run; it does not fail.
    if (Value != nullptr) Run();
  } else {
    replace_input(Value);
  }
}

void TAudioOutput::replace_input(TAudioInput* Value) {
  // exchange swaps the pointer in one step. Handing the same input again returns early, so its
  // registration is not dropped and added back.
  TAudioInput* old = FInput.exchange(Value);
  if (old == Value) return;
  // Detaches from the old input before attaching to the new one, so the output is registered with
  // at most one input.
  if (old != nullptr) old->detach_output(*this);
  if (Value != nullptr) Value->attach_output(*this);
}

void TAudioOutput::InputGone(TAudioInput& gone) {
  // A notice from an input this output no longer holds is ignored.
  if (FInput.load() != &gone) return;
  // On the worker Stop would throw, so only a caller off the worker stops the run; the input is
  // cleared either way.
  if (Busy && !OnWorker()) Stop(false);
  FInput = nullptr;
}

TThreadPriority TAudioOutput::ThreadPriority() const { return Thread->Priority(); }

void TAudioOutput::ThreadPriority(TThreadPriority Value) { Thread->Priority(Value); }

void TAudioOutput::Run() {
  // RunCS keeps Run and deliver_done's Busy check apart, so a late done of the last run cannot
  // clear Busy for this one.
  std::lock_guard lock(RunCS);
  if (Busy) throw EAudioException("Component is Busy");
  // The old message is cleared before the input check, so even a Run refused for lack of input
  // leaves it empty.
  set_exception_message("", false);
  if (FInput.load() == nullptr) throw EAudioException("Input is not assigned");
  Busy = true;
  // If the last run was 3, this one is 4 and the worker tags its done event with 4; a late done of
  // 3 then fails the equality test in deliver_done.
  const std::uint64_t run_id = run_id_.load() + 1;
  run_id_ = run_id;
  Thread->request_run(run_id);
}

void TAudioOutput::Stop(bool Async) {
  if (Thread->is_worker_thread()) {
    throw EAudioException("You are trying to stop this thread from the thread itself!");
  }
  FStopped = true;
  Thread->request_stop(Async);
  if (Async) return;
  // The stopped run's events are dropped wherever they are (queued, being processed, or already handed to
  // the main thread), and its done event is refused while the block holds.
  cancelled_run_id_ = run_id_.load();
  BlockEvents(*this);
  ClearEvents(*this);
  Thread->wait_until_stopped();
  // Clears a second time to drop what the worker posted while this thread waited, such as its done
  // and progress events.
  ClearEvents(*this);
  UnblockEvents(*this);
  Thread->set_do_notify(true);
}

void TAudioOutput::Pause() {
  TAudioInput* input = FInput;
  // The input is checked before Busy, so an idle output without an input still raises.
  if (input == nullptr) throw EAudioException("Input is not assigned.");
  if (!Busy) return;
  Thread->request_pause();
  // The handshake result is not used; the input is paused once the wait ends, paused or timed out.
  Thread->WaitForPause();
  input->_Pause();
}

void TAudioOutput::Resume() {
  TAudioInput* input = FInput;
  if (!Busy || !Thread->paused()) return;
  // Resume runs in the reverse order of Pause: the input runs again before the worker's next
  // DoOutput pulls from it.
  if (input != nullptr) input->_Resume();
  Thread->wake_from_pause();
}

void TAudioOutput::BlockingRun() {
  Busy = true;
  try {
    Prepare();
    CanOutput = true;
    while (DoOutput(false)) {
    }
    if (TAudioInput* input = FInput.load()) {
      if (const std::string damage = input->Damage(); !damage.empty()) throw EAudioException(damage);
    }
  } catch (...) {
    try {
      WhenDone();
    } catch (...) {
      Busy = false;
    }
    // Rethrows the job's own exception; the done step's is swallowed by the inner catch.
    throw;
  }
  WhenDone();
}

void TAudioOutput::WhenDone() {
  // The guard makes a second call a no-op once Busy is false.
  if (!Busy) return;
  CanOutput = false;
  try {
    Done();
  } catch (...) {
    (void)take_close_failure();  // Done's own failure is the one told
    throw;
  }
  // FStopped and Busy are cleared only when Done succeeds; on a throw the caller clears Busy.
  FStopped = false;
  Busy = false;
  // A close failure recorded during Done is raised after Busy is already false.
  if (const std::string failure = take_close_failure(); !failure.empty()) throw EAudioException(failure);
}

TOutputStatus TAudioOutput::Status() const {
  if (!Busy) return TOutputStatus::tosIdle;
  return Thread->paused() ? TOutputStatus::tosPaused : TOutputStatus::tosPlaying;
}

bool TAudioOutput::OnWorker() const { return Thread && Thread->is_worker_thread(); }

std::int32_t TAudioOutput::Progress() const {
  const TAudioInput* input = FInput;
  if (input == nullptr) return 0;
  const std::int64_t size = input->Size();
  if (size == -1) return -1;
  if (size == 0) return 0;
  // Position 2,500,000 of Size 10,000,000 gives 25.0, so 25. nearbyint uses the current rounding
  // mode, by default to nearest even, so 0.5 gives 0.
  return static_cast<std::int32_t>(
      std::nearbyint(static_cast<double>(input->Position()) / static_cast<double>(size) * 100.0));
}

std::int64_t TAudioOutput::TimeElapsed() const {
  TAudioInput* input = FInput;
  if (input == nullptr) return 0;
  // 16-bit stereo at 44,100 Hz is 2 * 2 * 44,100 = 176,400 bytes per second; Position 882,000
  // gives 5 s. The integer division makes samples under 8 bits count as 0.
  const std::int64_t bytes_per_second =
      static_cast<std::int64_t>(input->BitsPerSample() / 8) * input->Channels() * input->SampleRate();
  // A zero rate, from any zero format field, returns 0 instead of dividing.
  if (bytes_per_second == 0) return 0;
  return static_cast<std::int64_t>(
      std::nearbyint(static_cast<double>(input->Position()) / static_cast<double>(bytes_per_second)));
}

int TAudioOutput::Delay() const { return Thread ? Thread->Delay() : 0; }

void TAudioOutput::Delay(int Value) {
  // An out-of-range value leaves the current delay unchanged.
  if (Value < 0 || Value > 100) return;
  Thread->Delay(Value);
}

std::string TAudioOutput::ExceptionMessage() const {
  std::lock_guard lock(message_mutex_);
  return FExceptionMessage;
}

void TAudioOutput::set_exception_message(const std::string& message, bool keep_existing) {
  std::lock_guard lock(message_mutex_);
  // keep_existing lets the done step's failure fill the message only when the job set none, so the
  // first failure stays.
  if (keep_existing && !FExceptionMessage.empty()) return;
  FExceptionMessage = message;
}

void TAudioOutput::SetOnDone(TOutputDoneEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  FOnDone = std::move(handler);
}

void TAudioOutput::SetOnSyncDone(TOutputDoneEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  FOnSyncDone = std::move(handler);
}

void TAudioOutput::SetOnProgress(TOutputProgressEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  FOnProgress = std::move(handler);
}

void TAudioOutput::SetOnThreadException(TThreadExceptionEvent handler) {
  std::lock_guard lock(handlers_mutex_);
  FOnThreadException = std::move(handler);
}

TOutputDoneEvent TAudioOutput::handler_copy(const TOutputDoneEvent& handler) const {
  std::lock_guard lock(handlers_mutex_);
  // Returns a copy under the lock, so callers invoke it without holding handlers_mutex_ and a
  // concurrent setter cannot change it during the call.
  return handler;
}

void TAudioOutput::deliver_done(std::uint64_t run_id) {
  {
    std::lock_guard lock(RunCS);
    // Only the done event of the current run may clear Busy; a late one of an earlier run never does.
    if (run_id == run_id_.load() && Thread->sleeping()) Busy = false;
  }
  // A Stop(false) during run 4 sets cancelled_run_id_ to 4, so a late done of 4 is dropped while
  // run 5 passes.
  if (run_id <= cancelled_run_id_.load() || !Thread->do_notify()) return;
  const TOutputDoneEvent handler = handler_copy(FOnDone);
  if (handler) handler(*this);
}

// The base has no published properties; derived set_property overrides fall back here for unknown
// names.
bool TAudioOutput::set_property(const std::string&, const std::string&) { return false; }

// ---- TAudioStreamedOutput ----------------------------------------------------------------------

TAudioStreamedOutput::TAudioStreamedOutput() = default;
TAudioStreamedOutput::~TAudioStreamedOutput() = default;

void TAudioStreamedOutput::Stream(TAudioFileStream* value) {
  FStream = value;
  FStreamAssigned = value != nullptr;
  // A borrowed stream frees any own stream; nullptr clears the assignment, so the next Prepare can
  // make an own stream.
  if (FStreamAssigned) own_stream_.reset();
}

void TAudioStreamedOutput::CloseOwnStream() {
  // A borrowed stream is left open and FStream keeps pointing at it.
  if (FStreamAssigned) return;
  if (own_stream_) {
    try {
      own_stream_->Close();
    } catch (const EAudioException& failure) {
      note_close_failure(failure.what());
    }
    // The error is saved before the stream is freed, so failure_reason can still report it.
    if (own_stream_->last_error() != 0) closed_stream_error_ = own_stream_->last_error();
  }
  own_stream_.reset();
  FStream = nullptr;
}

void TAudioStreamedOutput::note_close_failure(const std::string& reason) {
  // Only the first failure is kept; later ones are ignored until it is taken.
  if (close_failure_.empty()) close_failure_ = reason;
}

std::string TAudioStreamedOutput::take_close_failure() {
  // exchange empties the field, so a second call returns empty.
  const std::string reason = std::exchange(close_failure_, {});
  return reason.empty() ? reason : WriteFailureMessage(reason);
}

std::string TAudioStreamedOutput::failure_reason() const {
  // The live stream's error wins; otherwise the one saved from the freed own stream is used.
  // strerror turns the number into the system's text.
  const int error = FStream != nullptr && FStream->last_error() != 0 ? FStream->last_error() : closed_stream_error_;
  return error != 0 ? std::strerror(error) : std::string();
}

std::string TAudioStreamedOutput::with_write_reason(const std::string& message) const {
  const std::string reason = failure_reason();
  // A message that already contains the reason is returned unchanged, so the reason is not added
  // twice.
  if (reason.empty() || message.find(reason) != std::string::npos) return message;
  return message + " (" + reason + ")";
}

// ---- TAudioFileOut -----------------------------------------------------------------------------

TAudioFileOut::TAudioFileOut() = default;
TAudioFileOut::~TAudioFileOut() = default;

void TAudioFileOut::FileName(const std::string& name) {
  FFileName = name;
  // Both names are set; WideFileName is the one used to open the file.
  FWideFileName = name;
}

void TAudioFileOut::WideFileName(const std::string& name) {
  // FFileName is cleared, so FileName() reads empty while the wide name is used for opening.
  FFileName.clear();
  FWideFileName = name;
}

void TAudioFileOut::SetFileMode(TFileOutputMode) { FFileMode = TFileOutputMode::foRewrite; }

void TAudioFileOut::CreateOwnStream() {
  if (FStreamAssigned) return;
  if (FWideFileName.empty()) throw EAudioException("File name is not assigned.");
  // Resets the last run's error state, so failure_reason and take_close_failure describe only this
  // run.
  closed_stream_error_ = 0;
  close_failure_.clear();
  // fmCreate makes a new file or truncates an existing one.
  own_stream_ = std::make_unique<TAudioFileStream>(FWideFileName, static_cast<std::uint16_t>(FShareMode | fmCreate),
                                                   FAccessMask);
  FStream = own_stream_.get();
}

void TAudioFileOut::OpenOwnStreamForAppend() {
  if (FStreamAssigned) return;
  if (FWideFileName.empty()) throw EAudioException("File name is not assigned.");
  // Resets the last run's error state, as CreateOwnStream does.
  closed_stream_error_ = 0;
  close_failure_.clear();
  own_stream_ = std::make_unique<TAudioFileStream>(
      FWideFileName, static_cast<std::uint16_t>(FShareMode | fmOpenReadWrite), FAccessMask);
  FStream = own_stream_.get();
}

bool TAudioFileOut::put_back_appended_file(std::string& failure,
                                           const std::function<void(TAudioFileStream&)>& restore) {
  std::string outcome;
  bool put_back = false;
  try {
    if (FStreamAssigned) {
      // A borrowed stream is restored in place; the caller still owns it.
      restore(*FStream);
    } else {
      CloseOwnStream();
      // The own stream's close failure is discarded, because the file is reopened and restored
      // next.
      close_failure_.clear();
      TAudioFileStream file(FWideFileName, static_cast<std::uint16_t>(FShareMode | fmOpenReadWrite), FAccessMask);
      restore(file);
      try {
        file.Close();
      } catch (const EAudioException&) {
        // The restored bytes are on the disk already (restore syncs them): a close cannot undo that.
      }
    }
    put_back = true;
    outcome = "The file was put back as it was before the append.";
  } catch (const std::exception& error) {
    outcome = std::string("The file could not be put back as it was before the append: ") + error.what();
  }
  const bool full_stop = !failure.empty() && failure.back() == '.';
  // "Write failed" becomes "Write failed. The file was put back..."; "Write failed." only gets a
  // space before the outcome.
  failure += (full_stop ? " " : ". ") + outcome;
  return put_back;
}

bool TAudioFileOut::set_property(const std::string& name, const std::string& value) {
  if (name == "FileName") {
    FileName(value);
  } else if (name == "ShareMode") {
    // Bounds 0 and 0xFFFF are passed along with the name, before the value is narrowed to 16 bits.
    ShareMode(static_cast<std::uint16_t>(property_int_within(name, value, 0, 0xFFFF)));
  } else if (name == "FileMode") {
    if (value == "foRewrite") {
      SetFileMode(TFileOutputMode::foRewrite);
    } else if (value == "foAppend") {
      // Goes through SetFileMode, so a writer that cannot append stores foRewrite.
      SetFileMode(TFileOutputMode::foAppend);
    } else {
      throw EAudioException("'" + value + "' is not a valid value for FileMode");
    }
  } else {
    // Unknown names go to the base, which returns false.
    return TAudioOutput::set_property(name, value);
  }
  return true;
}

}  // namespace sorvin
