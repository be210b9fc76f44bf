// audio_output.h: the bases of every PCM sink of the pipeline (file writers, the sound-device output).
//
// An output holds a borrowed input and, on Run, pulls PCM from it on its own worker (TAudioThread) until the
// input is exhausted or the output is stopped. Its done, progress and error events reach the main thread
// through the process-wide dispatcher (event_handler.h): OnDone, OnProgress and OnThreadException run on the
// main thread, OnSyncDone on the worker. OnProgress is posted only when the whole percent changes; OnDone
// follows the done step; a run ended by Stop(false) gets no OnDone. Every job is tagged with a run id, so a
// late done event of one run never touches the next one.
//
// Threads: the public calls are made on the main thread (Run may also come from an OnSyncDone handler).
// The output borrows its input: an input that goes away first clears the input of every output that holds
// it (stopping a running one synchronously first; see TAudioInput::ReleaseOutputs). Destroy outputs and
// inputs on the main thread. Every most-derived output calls prepare_destruction() first in its destructor: it drops the
// output's events (a handler running on the dispatcher thread is waited for) and stops the run
// synchronously, so neither the worker nor a handler touches members that are about to go. The base
// destructor does the same, for outputs that own nothing the worker uses.
//
// Failure: Run, Pause and Stop raise EAudioException with the texts below. Anything that escapes a job
// (Prepare, DoOutput, the input, Done) ends it: its text is kept in ExceptionMessage and the done step and
// OnDone follow as for a normal end. A failing Done also sets ExceptionMessage (when none is set), so a
// writer that could not finish its file never looks like a success. An input that recorded damage
// (audio_input.h) ends the run the same way once its rounds are over: the worker (and BlockingRun) raises
// the input's Damage() text, so ExceptionMessage holds it while Done still completes the file with
// exactly what was delivered; the caller decides what that file is worth (a conversion keeps the old
// target, playback plays it and then tells the user).
//
// What a derived writer implements (derive from TAudioFileOut, or TAudioTaggedFileOut for tags); all three
// run on the worker:
//   Prepare()        raise "File name is not assigned." without a stream and a name; CreateOwnStream() (or
//                    open for appending); FInput->Init(); read the input's format and Size; refuse what it
//                    cannot encode; set up the encoder; write the header.
//   DoOutput(Abort)  return true without work while !CanOutput; false at once when Abort or the input is
//                    exhausted; else pull one block (GetData/CopyData/FillBuffer), encode, write; true while
//                    there may be more.
//   Done()           finish the encoder, patch sizes, CloseOwnStream(), FInput->Flush(). Runs after a stop or
//                    an error too. A close that fails fails the run (CloseOwnStream). A writer writes
//                    exactly the frames it was given: one that announced a length in its header fixes the
//                    header to the frames written, never pads to it.
//   set_property(name, value)  the writer's published properties by their names (optional).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/pipeline/audio_file_stream.h"
#include "audio/pipeline/event_handler.h"
#include "platform/exec/thread_priority.h"

namespace sorvin {

class TAudioInput;
class TAudioThread;

enum class TOutputStatus : std::uint8_t { tosPlaying, tosPaused, tosIdle };
enum class TFileOutputMode : std::uint8_t { foRewrite, foAppend };

using TOutputDoneEvent = std::function<void(TAudioOutput& Sender)>;
using TOutputProgressEvent = std::function<void(TAudioOutput& Sender)>;
using TThreadExceptionEvent = std::function<void(TAudioOutput& Sender)>;

class TAudioOutput : public EventSender {
 public:
  TAudioOutput();
  ~TAudioOutput() override;

  TAudioInput* Input() const { return FInput.load(); }
  // While busy: a synchronous stop, the new input, then Run (not for nullptr). Otherwise only stores it.
  virtual void SetInput(TAudioInput* Value);

  // Starts a run. Raises "Component is Busy" (the running job is untouched) or "Input is not assigned".
  void Run();
  // Stops a run. Async: returns at once, OnDone follows. Otherwise returns after the done step, with the
  // output's queued events dropped and no OnDone for that run. On an idle output it returns at once.
  // Raises "You are trying to stop this thread from the thread itself!" on the worker.
  void Stop(bool Async);
  // Raises "Input is not assigned." without an input. When busy: asks the worker to pause, waits for its
  // handshake (at most 5,000 ms), then pauses the input.
  void Pause();
  // When busy and paused: resumes the input, then wakes the worker.
  void Resume();
  // The whole job on the calling thread (Prepare, DoOutput(false) until false, done step).
  void BlockingRun();

  TOutputStatus Status() const;
  // 0 without an input; -1 when its Size is unknown; 0 for Size 0; else Round(Position / Size * 100).
  std::int32_t Progress() const;
  // Seconds delivered: Round(Position / bytes per second); 0 without an input.
  std::int64_t TimeElapsed() const;
  // Worker pause between rounds in ms; values above 100 are ignored.
  int Delay() const;
  void Delay(int Value);
  // The worker's priority, tpNormal unless the output says otherwise; a change reaches a running worker
  // at once (as far as the system allows, thread_priority.h).
  TThreadPriority ThreadPriority() const;
  void ThreadPriority(TThreadPriority Value);
  bool IsBusy() const { return Busy.load(); }
  // The message of the exception that ended the last run; empty otherwise.
  std::string ExceptionMessage() const;

  void SetOnDone(TOutputDoneEvent handler);
  void SetOnSyncDone(TOutputDoneEvent handler);
  void SetOnProgress(TOutputProgressEvent handler);
  void SetOnThreadException(TThreadExceptionEvent handler);

  // Sets a published property by its name ("WavType", "CompressionLevel", ...); false when the output has
  // none of that name. Throws EAudioException for a value it cannot take. Main thread, while idle.
  virtual bool set_property(const std::string& name, const std::string& value);
  // One line on a setting the writer took in another value than the one given (a level it maps to one
  // of its own: "CompressionLevel 12 uses level 8"), for the caller to tell beside the result; empty
  // when every setting is used as given. Main thread.
  virtual std::string SettingsNote() const { return {}; }

 protected:
  // Drops this output's events and stops its run synchronously. Idempotent; not on the worker.
  void prepare_destruction();
  // Why the run's file could not be written, in the system's words ("No space left on device"), when a
  // stream call failed; empty otherwise. A failed run's message gets it in brackets when it does not say
  // so itself (a codec's "Failed to encode data." names no cause). Worker, during and after Done.
  virtual std::string failure_reason() const { return {}; }
  // Whether the caller is this output's worker (false inside BlockingRun on another thread).
  bool OnWorker() const;
  // The failure of the last close of the output's own file (a write error the disk reported only there),
  // taken once: empty when it closed cleanly. The done step raises it after Done. Worker.
  virtual std::string take_close_failure() { return {}; }

  virtual void Prepare() = 0;
  virtual bool DoOutput(bool Abort) = 0;
  virtual void Done() = 0;

  // True between Prepare and the done step; DoOutput does nothing while false.
  std::atomic<bool> CanOutput{false};
  std::atomic<TAudioInput*> FInput{nullptr};

 private:
  friend class TAudioThread;
  friend class TAudioInput;
  friend void PostOnDone(TAudioOutput&, TAudioThread&, std::uint64_t);

  // The input `gone` is being destroyed: a run pulling from it stops, and the output lets go of it.
  void InputGone(TAudioInput& gone);
  // Stores the input and moves this output's registration from the old input to the new one.
  void replace_input(TAudioInput* Value);

  // The done step: only when busy; CanOutput false, Done, FStopped false, Busy false.
  void WhenDone();
  void set_exception_message(const std::string& message, bool keep_existing);
  // Main thread, from the done event of `run_id`.
  void deliver_done(std::uint64_t run_id);
  TOutputDoneEvent handler_copy(const TOutputDoneEvent& handler) const;

  std::atomic<bool> FStopped{false};   // set by every Stop, cleared by the done step
  mutable std::mutex message_mutex_;   // guards FExceptionMessage
  std::string FExceptionMessage;
  std::int32_t CurProgr = 0;           // worker only
  mutable std::mutex handlers_mutex_;  // guards the four handlers
  TOutputDoneEvent FOnDone;
  TOutputDoneEvent FOnSyncDone;
  TOutputProgressEvent FOnProgress;
  TThreadExceptionEvent FOnThreadException;
  std::atomic<bool> Busy{false};
  std::mutex RunCS;                    // serialises Run and the done delivery's Busy check
  std::atomic<std::uint64_t> run_id_{0};            // the current (or last) run; guarded by RunCS for writes
  std::atomic<std::uint64_t> cancelled_run_id_{0};  // the last run ended by Stop(false)
  std::unique_ptr<TAudioThread> Thread;  // last: joined before the members above go
};

// An output over a byte stream.
class TAudioStreamedOutput : public TAudioOutput {
 public:
  TAudioStreamedOutput();
  ~TAudioStreamedOutput() override;

  // A borrowed stream to write instead of the named file; nullptr returns to the file.
  TAudioFileStream* Stream() const { return FStream; }
  void Stream(TAudioFileStream* value);

 protected:
  // Closes and frees the own stream (an assigned one is left alone). A close that fails (the last
  // writes, or the close itself) is kept: the done step raises it after Done as
  // WriteFailureMessage(the system's text), so the run fails and its file is not taken for finished.
  void CloseOwnStream();
  // A writer's text for a file it could not write, with `reason` (the system's words) in it. The writers
  // give the text their failed writes have ("Error writing wave file (Input/output error)").
  virtual std::string WriteFailureMessage(const std::string& reason) const { return reason; }
  // Notes a failed close of a file the writer owns besides its own stream (a companion file).
  void note_close_failure(const std::string& reason);
  std::string take_close_failure() override;
  // The last failed call of the stream (or of the own stream before it was freed).
  std::string failure_reason() const override;
  // `message` with failure_reason() in brackets after it, unless it says it already.
  std::string with_write_reason(const std::string& message) const;

  TAudioFileStream* FStream = nullptr;  // own_stream_ or a borrowed one
  bool FStreamAssigned = false;
  std::unique_ptr<TAudioFileStream> own_stream_;
  int closed_stream_error_ = 0;  // last_error() of the own stream freed last; cleared when one is made
  std::string close_failure_;    // the system's text for the first close that failed; worker only
};

// The base of all file writers.
class TAudioFileOut : public TAudioStreamedOutput {
 public:
  TAudioFileOut();
  ~TAudioFileOut() override;

  // The file is created only when a run starts (Prepare).
  const std::string& FileName() const { return FFileName; }
  void FileName(const std::string& name);
  const std::string& WideFileName() const { return FWideFileName; }
  void WideFileName(const std::string& name);
  TFileOutputMode FileMode() const { return FFileMode; }
  // The base always stores foRewrite; writers that can append override it.
  virtual void SetFileMode(TFileOutputMode aMode);
  std::uint16_t ShareMode() const { return FShareMode; }
  void ShareMode(std::uint16_t value) { FShareMode = value; }

  // "FileName", "ShareMode", "FileMode" ("foRewrite"/"foAppend").
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  bool HasTarget() const { return FStream != nullptr || !FWideFileName.empty(); }
  // Raises "File name is not assigned." without a stream and a name; creates the own stream
  // (ShareMode | fmCreate) unless one is assigned.
  void CreateOwnStream();
  // Opens the existing file for appending (ShareMode | fmOpenReadWrite) unless a stream is assigned.
  void OpenOwnStreamForAppend();
  // An append that failed after it changed the user's file: `restore` puts the file back as it was and
  // syncs it. It is given the assigned stream, or else the file opened afresh (a stream whose write failed
  // fails every write after it; the own stream is closed first, and what its close says no longer matters).
  // Adds to `failure` what became of the file: "The file was put back as it was before the append.", or
  // "The file could not be put back as it was before the append: " and why. True when it was put back.
  bool put_back_appended_file(std::string& failure, const std::function<void(TAudioFileStream&)>& restore);

  std::string FFileName;
  std::string FWideFileName;
  TFileOutputMode FFileMode = TFileOutputMode::foRewrite;
  std::uint32_t FAccessMask = 0;  // passed to the file stream as rights; no effect
  std::uint16_t FShareMode = 0;
};

class TId3v1Tags;
class TId3v2Tags;
class TAPEv2Tags;

// A file writer that owns the three tag containers it may write; the setters copy (Assign) the given tags.
class TAudioTaggedFileOut : public TAudioFileOut {
 public:
  TAudioTaggedFileOut();
  ~TAudioTaggedFileOut() override;

  TId3v1Tags& Id3v1Tags() const { return *FId3v1Tags; }
  void Id3v1Tags(const TId3v1Tags& value);
  TId3v2Tags& Id3v2Tags() const { return *FId3v2Tags; }
  void Id3v2Tags(const TId3v2Tags& value);
  TAPEv2Tags& APEv2Tags() const { return *FAPEv2Tags; }
  void APEv2Tags(const TAPEv2Tags& value);

  // "tag.NAME" fills the field NAME (ignoring case) in every owned container that has it: the common
  // fields Title, Album, Artist, Genre, Year, Track, Comment in all three (ID3v1 takes the genre by name or
  // number, year and track as numbers); the other ID3v2 fields by property name (Composer, Encoder, ...);
  // the other APEv2 items by key ("Publisher", "Record Date", ...). False when no container has NAME.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  std::unique_ptr<TId3v1Tags> FId3v1Tags;
  std::unique_ptr<TId3v2Tags> FId3v2Tags;
  std::unique_ptr<TAPEv2Tags> FAPEv2Tags;
};

}  // namespace sorvin
