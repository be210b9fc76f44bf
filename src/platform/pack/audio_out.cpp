#include "platform/pack/audio_out.h"

#include <chrono>

#include "platform/pack/pack_exceptions.h"
#include "platform/pack/pack_threads.h"

namespace sorvin {

namespace {
using namespace std::chrono_literals;
// A pusher waits while this much audio is queued (bounded: it then queues anyway).
constexpr std::uint32_t kPushedLimitMs = 2000;
constexpr auto kPushWaitLimit = 5s;
// The worker waits this long for pushed audio after a pull brought nothing.
constexpr auto kIdleWait = 10ms;
// A stream start waits at most this long for the worker to let go of the previous stream.
constexpr auto kDeviceReleaseLimit = 500ms;
// HoldPulls waits at most this long for the answer to a pull under way.
constexpr auto kPullAnswerLimit = 1s;
}  // namespace

TSigAudioOut::TSigAudioOut() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return Dispatch(op); };
}

TSigAudioOut::~TSigAudioOut() {
  Close();
  FInputPin.Disconnect();
}

std::vector<audio::DeviceInfo> TSigAudioOut::Devices() { return audio::sound_system().playback_devices(); }

void TSigAudioOut::OnEndOfStream(TNotifyEvent handler) {
  auto lock = WriteLock();
  FOnEnd = std::move(handler);
}

std::string TSigAudioOut::PcmName() {
  const std::string name = DeviceName();
  if (name.empty()) return audio::kDefaultPcm;
  // Listing the devices opens every one of them: done once per name, not at every stream start.
  if (name != FResolvedName) {
    FResolvedPcm = name;
    for (const auto& device : Devices())
      if (device.name == name) FResolvedPcm = device.pcm;
    FResolvedName = name;
  }
  return FResolvedPcm;
}

void TSigAudioOut::OpenDeviceLocked(std::unique_lock<std::mutex>& lock) {
  if (!FFormat) {
    CloseDeviceLocked();
    return;
  }
  audio::PcmFormat format;
  format.sample_format = audio::sample_format_for_bits(FFormat->Bits);
  format.channels = FFormat->Channels;
  format.rate = static_cast<int>(FFormat->SampleRate);
  const std::uint32_t period = std::max<std::uint32_t>(64, FFormat->SampleRate * PrefillInterval() / 2000);
  const std::string pcm = PcmName();
  if (FDevice && FDevice->device() == pcm && FDevice->format() == format && FDevicePeriod == period) {
    // The new stream takes the open device as it is (opening another costs tens of milliseconds of the
    // silence between two entries); what it still held is dropped, as at any stream start.
    ResetStreamLocked();
    FDevice->drop();
    return;
  }
  std::weak_ptr<audio::PlaybackStream> old = FDevice;
  CloseDeviceLocked();
  // The worker may still be finishing a write to the old stream; a device that takes one stream at a
  // time refuses the new one while it is open.
  if (std::this_thread::get_id() != FWorkerId)
    FChanged.wait_for(lock, kDeviceReleaseLimit, [&] { return old.expired(); });
  {
    // The sound layer may start a thread of its own that the worker's writes wait on (ALSA's sound-server
    // client takes the server's requests for more audio): started at the caller's normal priority, a busy
    // machine kept it waiting long enough for the device to run dry in mid-play. Started from a thread at
    // the worker's priority, it has that priority.
    const TRaisedThreadPriority raised(tpTimeCritical);
    FDevice = audio::sound_system().open_playback(pcm, format, period);
  }
  FDevicePeriod = period;
}

void TSigAudioOut::ResetStreamLocked() {
  FQueue.clear();
  FQueuedFrames = 0;
  FEndPending = false;
  FPaused = false;
  ++FGeneration;
  FChanged.notify_all();
}

void TSigAudioOut::CloseDeviceLocked() {
  ResetStreamLocked();
  FWritingFrames = 0;  // what the worker still writes goes to a closed device: it is not heard
  if (FDevice) {
    FDevice->drop();
    FDevice.reset();
  }
}

void TSigAudioOut::Enabled(bool value) {
  if (!Change(FEnabled, value)) return;
  std::unique_lock lock(FMutex);
  if (!value)
    CloseDeviceLocked();
  else if (Opened())
    OpenDeviceLocked(lock);
}

void TSigAudioOut::Open() {
  {
    auto lock = WriteLock();
    if (FOpened) return;
    FOpened = true;
  }
  {
    std::unique_lock lock(FMutex);
    if (Enabled() && FFormat) OpenDeviceLocked(lock);
  }
  if (!FWorker) FWorker = std::make_unique<std::jthread>([this](std::stop_token stop) { Run(stop); });
}

void TSigAudioOut::Close() {
  {
    auto lock = WriteLock();
    FOpened = false;
  }
  {
    std::lock_guard lock(FMutex);
    CloseDeviceLocked();
  }
  if (FWorker && FWorker->get_id() != std::this_thread::get_id()) {
    FWorker->request_stop();
    FChanged.notify_all();
    FWorker->join();
    FWorker.reset();
  }
}

void TSigAudioOut::Flush() {
  std::lock_guard lock(FMutex);
  FQueue.clear();
  FQueuedFrames = 0;
  FPaused = false;
  ++FGeneration;
  if (FDevice) FDevice->drop();
  FChanged.notify_all();
}

void TSigAudioOut::Pause() {
  std::lock_guard lock(FMutex);
  if (FPaused) return;
  FPaused = true;
  // A write under way returns at once; what it did not write waits in the worker for Resume.
  if (FDevice) FDevice->pause();
  FChanged.notify_all();
}

void TSigAudioOut::Resume() {
  std::lock_guard lock(FMutex);
  if (!FPaused) return;
  FPaused = false;
  if (FDevice) FDevice->resume();
  FChanged.notify_all();
}

TSigAudioOut::PullHold TSigAudioOut::HoldPulls() {
  std::unique_lock lock(FMutex);
  ++FPullHolds;
  if (std::this_thread::get_id() != FWorkerId) FChanged.wait_for(lock, kPullAnswerLimit, [this] { return !FPulling; });
  return PullHold(this);
}

TSigAudioOut::PullHold::~PullHold() {
  if (FOut == nullptr) return;
  std::lock_guard lock(FOut->FMutex);
  --FOut->FPullHolds;
  FOut->FChanged.notify_all();
}

bool TSigAudioOut::Paused() const {
  std::lock_guard lock(FMutex);
  return FPaused;
}

std::uint64_t TSigAudioOut::HeldFrames() const {
  std::lock_guard lock(FMutex);
  std::uint64_t held = FQueuedFrames;
  if (!FDevice) return held;
  // Read before the device's queue: a piece written in between is counted twice (heard a little later),
  // never not at all.
  const std::uint64_t written = FDevice->frames_written() - FWritingBase;
  if (written < FWritingFrames) held += FWritingFrames - written;
  return held + FDevice->queued_frames();
}

bool TSigAudioOut::WaitEndOfStream(std::uint32_t timeout_ms) {
  std::unique_lock lock(FMutex);
  return FChanged.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return FEndPlayed || !FDevice; }) &&
         FEndPlayed;
}

bool TSigAudioOut::Dispatch(TPinOperation& op) {
  if (auto* start = op.As<TPinStartWaveOperation>()) {
    std::unique_lock lock(FMutex);
    FFormat = TSigBufferFormat::FromWave(start->Format);
    FFramesPlayed.store(0);
    FEndPlayed = false;
    if (Enabled() && Opened())
      OpenDeviceLocked(lock);
    else
      CloseDeviceLocked();
    return true;
  }
  if (auto* supplied = op.As<TPinSuppliedBufferOperation>()) {
    std::unique_lock lock(FMutex);
    if (!FDevice || !FFormat) return false;
    if (std::this_thread::get_id() != FWorkerId) {
      const std::size_t limit = std::size_t{FFormat->SampleRate} * kPushedLimitMs / 1000;
      FChanged.wait_for(lock, kPushWaitLimit, [&] { return FQueuedFrames < limit || !FDevice; });
      if (!FDevice) return false;
    }
    FQueuedFrames += supplied->Buffer.Frames();
    FQueue.push_back(supplied->Buffer);
    FChanged.notify_all();
    return true;
  }
  if (auto* stop = op.As<TPinStopOperation>()) {
    std::lock_guard lock(FMutex);
    if (stop->EndStop) {
      FEndPending = FDevice != nullptr;
    } else {
      FQueue.clear();
      FQueuedFrames = 0;
      FEndPending = false;
      FPaused = false;
      ++FGeneration;
      if (FDevice) FDevice->drop();
    }
    FChanged.notify_all();
    return true;
  }
  return false;
}

bool TSigAudioOut::WaitWhilePaused(std::uint64_t generation, const std::stop_token& stop) {
  std::unique_lock lock(FMutex);
  while (FPaused && generation == FGeneration && !stop.stop_requested()) FChanged.wait_for(lock, kIdleWait * 2);
  return generation == FGeneration && !stop.stop_requested();
}

void TSigAudioOut::Run(std::stop_token stop) {
  SetCurrentThreadPriority(tpTimeCritical);
  {
    std::lock_guard lock(FMutex);
    FWorkerId = std::this_thread::get_id();
  }
  while (!stop.stop_requested()) {
    std::shared_ptr<audio::PlaybackStream> device;
    TSigAudioBuffer buffer;
    bool have = false, end = false;
    std::uint64_t generation = 0, drops = 0;
    {
      std::unique_lock lock(FMutex);
      if (!FDevice || FPaused) {
        FChanged.wait_for(lock, 20ms);
        continue;
      }
      if (FQueue.empty() && !FEndPending) {
        if (FPullHolds > 0) {
          FChanged.wait_for(lock, kIdleWait);
          continue;
        }
        FPulling = true;
        lock.unlock();
        try {
          TPinMasterPumpOperation pull(this);
          FInputPin.SendUpstream(pull);  // the answer arrives on this thread, through Dispatch
        } catch (...) {
          post_thread_error(exception_text(std::current_exception()));
        }
        lock.lock();
        FPulling = false;
        FChanged.notify_all();
        if (FQueue.empty() && !FEndPending && FDevice) FChanged.wait_for(lock, kIdleWait);
        continue;
      }
      device = FDevice;
      generation = FGeneration;
      // Read with the queue: a flush after this point drops the stream, and the write below then writes
      // nothing of the buffer taken before it.
      drops = device->drops();
      if (!FQueue.empty()) {
        buffer = std::move(FQueue.front());
        FQueue.pop_front();
        FQueuedFrames -= buffer.Frames();
        FWritingFrames = buffer.Frames();
        FWritingBase = device->frames_written();
        have = true;
      } else {
        end = true;
        FEndPending = false;
      }
      FChanged.notify_all();
    }
    try {
      if (have) {
        const auto frames = static_cast<std::uint32_t>(buffer.Frames());
        const std::size_t frame_bytes = device->format().bytes_per_frame();
        const auto* data = static_cast<const std::uint8_t*>(buffer.Data());
        std::uint32_t done = 0;
        // A write cut short by Pause goes on with the rest of the buffer after Resume.
        while (done < frames) {
          done += device->write(data + done * frame_bytes, frames - done, drops);
          if (done < frames && !WaitWhilePaused(generation, stop)) break;
        }
        std::lock_guard lock(FMutex);
        if (generation == FGeneration) FFramesPlayed.fetch_add(done);
        FWritingFrames = 0;
      }
      if (end) {
        // A pause during the drain holds the rest until Resume.
        device->drain();
        while (Paused() && WaitWhilePaused(generation, stop)) device->drain();
        {
          std::lock_guard lock(FMutex);
          if (generation == FGeneration) FEndPlayed = true;
          FChanged.notify_all();
        }
        TNotifyEvent handler;
        {
          auto lock = ReadLock();
          handler = FOnEnd;
        }
        if (handler) post_to_main([this, handler] { handler(this); });
      }
    } catch (...) {
      post_thread_error(exception_text(std::current_exception()));
      std::lock_guard lock(FMutex);
      FWritingFrames = 0;
      if (FDevice == device) CloseDeviceLocked();
    }
    // A stream start may be waiting for this stream to be let go.
    device.reset();
    std::lock_guard lock(FMutex);
    FChanged.notify_all();
  }
}

}  // namespace sorvin
