/*
 * Drives one capture stream through the device hooks a backend supplies. start and stop flip
 * running_, and readable_frames and read_some poll without waiting, while read loops until every
 * frame has arrived. Every hook except device_wait runs under mutex_, and read waits between
 * locked attempts, so stop() or another caller can get in.
 */
#include "platform/audio/capture_stream.h"

#include <algorithm>
#include <cerrno>

#include "platform/audio/sound_error.h"

namespace sorvin::audio {

namespace {
constexpr uint32_t kWaitSliceMs = 20;
}

CaptureStream::CaptureStream(std::string device, PcmFormat format, uint32_t period_frames,
                             uint32_t buffer_frames)
    : device_(std::move(device)),
      format_(format),
      period_frames_(period_frames),
      buffer_frames_(buffer_frames) {
  // Two buffer lengths plus two seconds, with the product in 64 bits; e.g. a 1024-frame buffer at
  // 48000 Hz gives 2*1024*1000/48000 = 42, so 2042 ms.
  stall_timeout_ms_.store(
      2000 + static_cast<uint32_t>(2 * uint64_t{buffer_frames} * 1000 / static_cast<uint32_t>(format.rate)));
}

CaptureStream::~CaptureStream() = default;

void CaptureStream::start() {
  std::lock_guard lock(mutex_);
  if (running_) return;
  device_prepare();
  device_start();
  running_ = true;
}

void CaptureStream::stop() {
  std::lock_guard lock(mutex_);
  if (!running_) return;
  device_drop();
  running_ = false;
}

bool CaptureStream::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

uint32_t CaptureStream::readable_frames() {
  std::lock_guard lock(mutex_);
  if (!running_) return 0;
  long avail = device_avail();
  // An overrun is counted and the device restarted, then asked again; a second -EPIPE still yields
  // 0.
  if (avail == -EPIPE) {
    overruns_.fetch_add(1);
    device_prepare();
    device_start();
    avail = device_avail();
  }
  return avail < 0 ? 0 : static_cast<uint32_t>(avail);
}

uint32_t CaptureStream::read_locked(uint8_t* data, uint32_t frames) {
  if (!running_) return 0;
  uint32_t done = 0;
  while (done < frames) {
    long got = device_read(data + static_cast<std::size_t>(done) * format_.bytes_per_frame(), frames - done);
    // After an overrun, reading resumes at the same place in data, so the frames stay contiguous
    // even though the audio between them was lost.
    if (got == -EPIPE) {
      overruns_.fetch_add(1);
      device_prepare();
      device_start();
      continue;
    }
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t CaptureStream::read_some(void* data, uint32_t frames) {
  std::lock_guard lock(mutex_);
  return read_locked(static_cast<uint8_t*>(data), frames);
}

void CaptureStream::read(void* data, uint32_t frames) {
  start();
  auto* bytes = static_cast<uint8_t*>(data);
  uint32_t done = 0;
  uint32_t last_progress = now_ms();
  while (done < frames) {
    {
      std::lock_guard lock(mutex_);
      if (!running_) throw SoundError("The recording was stopped.");
      const uint32_t got =
          read_locked(bytes + static_cast<std::size_t>(done) * format_.bytes_per_frame(), frames - done);
      done += got;
      if (done == frames) return;
      // The stall clock restarts only on progress. A stop() from another thread ends the wait with
      // an error on the next slice.
      if (got > 0) {
        last_progress = now_ms();
      } else if (now_ms() - last_progress > stall_timeout_ms_.load()) {
        throw SoundError("The sound device stopped recording.");
      }
    }
    device_wait(kWaitSliceMs);
  }
}

}  // namespace sorvin::audio
