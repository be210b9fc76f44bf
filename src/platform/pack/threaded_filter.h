// threaded_filter.h: TDspBasicThreadedEnableFilter, the base of every component that processes the
// buffers of one stream and may do so on its own thread (the equaliser, the Vorbis encoder and decoder).
//
// Usage (a derived filter):
//   void SinkDispatch(TPinOperation& op) {
//     if (auto* b = op.As<TPinSuppliedBufferOperation>()) SingleOperation(b->Buffer);  // queued or direct
//   }
//   void IntSingleOperation(TSigAudioBuffer buffer) override { ...process, send on...; }
//   void StreamStop() override { ...; }   // also what the thread rule calls after an escaped exception
// With Threaded off (the default) SingleOperation runs IntSingleOperation at once on the caller's thread.
// With Threaded on it queues the buffer for the filter's own thread: at most QueueSize (15) entries; a
// sender finding the queue full blocks until an entry is taken, the queue is flushed or the thread ends
// (waits in bounded steps). QueueOperation queues any job in the same order (so a stop can follow the
// buffers before it). Flush drops every queued entry at once. An exception escaping on the filter's
// thread is caught at its top: the text is posted to the main thread and StreamStop runs there
// (on the filter's thread). Enabled (default True) belongs to the derived component's rules.
// A derived class calls Threaded(false) in its destructor, so its thread never runs a job of a half-
// destroyed object.
// Locks: the change lock (TLockComponent), FInputLock for the input side, FOutputLock for the output
// side; both re-entrant. Setters: any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/pack/audio_buffer.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pack_threads.h"

namespace sorvin {

class TDspBasicThreadedEnableFilter : public TLockComponent {
 public:
  TDspBasicThreadedEnableFilter();
  ~TDspBasicThreadedEnableFilter() override;

  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value);
  bool Threaded() const { return Read(FThreaded); }
  // Switching threading on starts the filter's thread; off drains nothing: queued entries are dropped.
  void Threaded(bool value);
  TPackThreadPriority ThreadPriority() const { return Read(FThreadPriority); }
  // Takes effect when the thread starts (set it before Threaded); without threading it is not used.
  void ThreadPriority(TPackThreadPriority value) { Change(FThreadPriority, value); }
  std::uint32_t QueueSize() const { return Read(FQueueSize); }
  void QueueSize(std::uint32_t value) { Change(FQueueSize, value < 1 ? 1u : value); }

  // Drops every queued entry (buffers and jobs) at once; wakes a blocked sender.
  void Flush();
  // Entries waiting for the thread.
  std::size_t QueuedCount() const;
  // Blocks until the queue is empty and the thread idle, or timeout_ms passed; true when idle.
  bool WaitIdle(std::uint32_t timeout_ms);

 protected:
  // The single-buffer operation: IntSingleOperation at once, or queued when threaded.
  void SingleOperation(TSigAudioBuffer buffer);
  // Any job, in the same order as the buffers (direct when not threaded).
  void QueueOperation(std::function<void()> job);
  virtual void IntSingleOperation(TSigAudioBuffer buffer) = 0;
  virtual void StreamStop() {}
  // Called when Enabled changed (under the change lock).
  virtual void EnabledChanged() {}

  std::recursive_mutex FInputLock;
  std::recursive_mutex FOutputLock;

 private:
  void Enqueue(std::function<void()> job);
  void Run(std::stop_token stop);
  void StartThread();
  void StopThread();

  bool FEnabled = true;
  bool FThreaded = false;
  TPackThreadPriority FThreadPriority = tpNormal;
  std::uint32_t FQueueSize = 15;

  mutable std::mutex FQueueMutex;  // guards FQueue, FBusy, FRunning
  std::condition_variable_any FQueueChanged;
  std::deque<std::function<void()>> FQueue;
  bool FBusy = false;
  bool FRunning = false;
  std::unique_ptr<std::jthread> FThread;  // last: stopped and joined before the queue goes
};

}  // namespace sorvin
