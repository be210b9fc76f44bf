// audio_out.h: TSigAudioOut, the wave-out device of the playback chain, over the sound layer.
//
// Usage:
//   TSigAudioOut out;  out.DeviceName("default");  out.PrefillInterval(200);  out.Open();
//   Connect(eq.OutputPin(), out.InputPin());   // a stream start opens the device in the stream's format
// Its worker thread (time-critical) paces playback: whenever it holds no audio it pulls upstream
// (TPinMasterPumpOperation through the input pin; the mixer answers by sending a buffer), then writes what
// it holds to the device, whose blocking write keeps real time. Buffers that push sources send are queued
// and played the same way. The device ring holds PrefillInterval ms and starts playing once full.
// Pause holds everything queued (ours and the device's) and pulls nothing; Resume plays on from the frame
// where the sound stopped. Flush, a stream start or stop and Close end a pause.
// An end stop plays every queued frame out (drain), then OnEndOfStream runs on the main thread; a plain
// stop drops what is queued. Flush drops queued audio at once. Enabled False (or Close) closes the device:
// buffers are dropped and nothing is pulled. The pack's thread rule holds: a device error ends the stream
// and its text is posted to the main thread.
// Threads: setters and Open/Close/Flush on the main thread; pin notifications from the chain's threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio/sound_system.h"
#include "platform/pack/audio_buffer.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pack_events.h"
#include "platform/pack/pins.h"

namespace sorvin {

class TSigAudioOut : public TLockComponent {
 public:
  TSigAudioOut();
  ~TSigAudioOut() override;

  TAudioSinkPin& InputPin() { return FInputPin; }
  // The playback devices of the sound layer, "default" first.
  static std::vector<audio::DeviceInfo> Devices();
  // A device's name (of Devices()) or its PCM; empty means "default". Takes effect at the next open.
  std::string DeviceName() const { return Read(FDeviceName); }
  void DeviceName(const std::string& value) { Change(FDeviceName, value); }
  std::uint32_t PrefillInterval() const { return Read(FPrefill); }  // ms
  void PrefillInterval(std::uint32_t value) { Change(FPrefill, value < 10 ? 10u : value); }
  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value);
  void Open();
  void Close();
  bool Opened() const { return Read(FOpened); }
  // Drops the queued audio at once (ours and the device's); a paused output plays again.
  void Flush();
  // While a PullHold lives the worker starts no pull (it still plays what it holds). A pull under way when
  // HoldPulls is called has been answered when it returns (it waits at most a second), so what that pull
  // brought is queued: a Flush within the hold drops it too. To make a muted stream heard at once: hold,
  // open the switch, Flush, let go; the next pull then brings the stream's first frames, with none of the
  // mixer's silence ahead of them. Main thread.
  class PullHold {
   public:
    PullHold(PullHold&& other) noexcept : FOut(std::exchange(other.FOut, nullptr)) {}
    PullHold& operator=(PullHold&&) = delete;
    ~PullHold();

   private:
    friend class TSigAudioOut;
    explicit PullHold(TSigAudioOut* out) : FOut(out) {}
    TSigAudioOut* FOut;
  };
  [[nodiscard]] PullHold HoldPulls();
  // Lossless pause and resume of the output (main thread): nothing queued is dropped.
  void Pause();
  void Resume();
  bool Paused() const;
  // Blocks (at most timeout_ms) until the stream's end stop has been played out: every frame that came
  // before it has left the device. True when it has; false at once without a device, else on the timeout.
  // A stream start clears it. Any thread but the worker's.
  bool WaitEndOfStream(std::uint32_t timeout_ms);
  // Main thread, after an end stop has been played out.
  void OnEndOfStream(TNotifyEvent handler);
  // Frames handed to the device since the stream started.
  std::uint64_t FramesPlayed() const { return FFramesPlayed.load(); }
  // Frames given to the output that are not heard yet: its queue, what is left of the buffer being written,
  // and what the device holds (the sound server's buffer included). What a source has handed on less this
  // (and less what sits between the source and the output) is what is heard now. Any thread; it waits for
  // no device.
  std::uint64_t HeldFrames() const;

 private:
  bool Dispatch(TPinOperation& op);
  void Run(std::stop_token stop);
  // Closes the stream held and opens one in FFormat; waits (bounded) for the worker to let go of the old.
  void OpenDeviceLocked(std::unique_lock<std::mutex>& lock);
  void CloseDeviceLocked();
  // Drops the stream's queue and state; the device stays as it is.
  void ResetStreamLocked();
  std::string PcmName();
  // Worker: waits while paused; false when the stream was flushed, stopped or closed meanwhile.
  bool WaitWhilePaused(std::uint64_t generation, const std::stop_token& stop);

  TAudioSinkPin FInputPin{this};
  std::string FDeviceName;
  std::uint32_t FPrefill = 200;
  bool FEnabled = true;
  bool FOpened = false;
  TNotifyEvent FOnEnd;

  mutable std::mutex FMutex;  // guards the stream state below
  std::condition_variable FChanged;
  std::shared_ptr<audio::PlaybackStream> FDevice;
  std::uint32_t FDevicePeriod = 0;  // frames asked for when FDevice was opened
  std::string FResolvedName, FResolvedPcm;  // the device name last looked up, and its PCM
  std::optional<TSigBufferFormat> FFormat;
  std::deque<TSigAudioBuffer> FQueue;
  std::size_t FQueuedFrames = 0;
  bool FEndPending = false;
  bool FEndPlayed = false;  // the stream's end stop has been played out
  bool FPaused = false;
  std::uint64_t FGeneration = 0;  // counts stream starts, stops and flushes
  bool FPulling = false;  // the worker waits for the answer to a pull
  int FPullHolds = 0;     // PullHolds alive: the worker starts no pull
  std::atomic<std::uint64_t> FFramesPlayed{0};
  // The buffer the worker writes: its frames, and the device's count of frames written when it took it.
  std::size_t FWritingFrames = 0;
  std::uint64_t FWritingBase = 0;
  std::thread::id FWorkerId;
  std::unique_ptr<std::jthread> FWorker;  // last
};

}  // namespace sorvin
