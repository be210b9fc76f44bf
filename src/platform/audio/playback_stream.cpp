/*
 * Implements the device-independent part of a playback stream on top of virtual hooks. Each public
 * call takes the one mutex, reads free space from the hooks and recovers a -EPIPE underrun by
 * counting it and preparing the device again. All writes go through write_locked, which scales a
 * copy when the volume is below full and records the bytes the device took in a history ring.
 * pause() uses that history to take back the unplayed tail when the device cannot pause, and
 * resume() writes it again. write, wait_writable and drain release the mutex between waits and
 * measure stalls on now_ms(); drops_ lets a write started before a drop abandon its audio.
 */
#include "platform/audio/playback_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/audio/sound_error.h"

namespace sorvin::audio {

namespace {

constexpr uint32_t kWaitSliceMs = 20;
constexpr const char* kStalledText = "The sound device stopped playing.";

}  // namespace

PlaybackStream::PlaybackStream(std::string device, PcmFormat format, uint32_t period_frames,
                               uint32_t buffer_frames)
    : device_(std::move(device)),
      format_(format),
      period_frames_(period_frames),
      buffer_frames_(buffer_frames),
      history_(static_cast<std::size_t>(buffer_frames) * format.bytes_per_frame()) {
  // Example: 4410 frames at 44100 Hz is a 100 ms ring, giving a 2200 ms stall limit.
  stall_timeout_ms_.store(2000 + 2 * buffer_ms());
}

PlaybackStream::~PlaybackStream() = default;

uint32_t PlaybackStream::buffer_ms() const {
  // Widened to 64 bits so frames times 1000 cannot overflow; the result truncates, so 1024 frames
  // at 44100 Hz gives 23 ms.
  return static_cast<uint32_t>(uint64_t{buffer_frames_} * 1000 / static_cast<uint32_t>(format_.rate));
}

uint32_t PlaybackStream::writable_locked() {
  if (paused_) return 0;
  long avail = device_avail();
  // After the prepare, the space is read again; if that also fails, the negative value yields 0
  // below.
  if (avail == -EPIPE) {
    underruns_.fetch_add(1);
    device_prepare();
    avail = device_avail();
  }
  return avail < 0 ? 0 : static_cast<uint32_t>(std::min<long>(avail, buffer_frames_));
}

uint32_t PlaybackStream::writable_frames() {
  std::lock_guard lock(mutex_);
  return writable_locked();
}

uint32_t PlaybackStream::wait_writable(uint32_t frames, uint32_t timeout_ms) {
  frames = std::min(frames, buffer_frames_);
  const uint32_t start = now_ms();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      const uint32_t writable = writable_locked();
      // A paused stream returns at once, with 0, instead of waiting out the timeout.
      if (writable >= frames || paused_) return writable;
      // A full ring that has not started would never make room.
      if (!device_running()) device_start();
    }
    // Unsigned subtraction keeps the elapsed time right even when the 32-bit clock wraps.
    const uint32_t waited = now_ms() - start;
    if (waited >= timeout_ms) {
      std::lock_guard lock(mutex_);
      return writable_locked();
    }
    // The last slice is cut to the time left: a 50 ms timeout after 40 ms waits only 10 ms.
    device_wait(std::min(kWaitSliceMs, timeout_ms - waited));
  }
}

void PlaybackStream::remember(const uint8_t* data, uint32_t frames) {
  const std::size_t size = history_.size();
  if (size == 0) return;
  std::size_t bytes = static_cast<std::size_t>(frames) * format_.bytes_per_frame();
  // Only the newest bytes that fit are kept: with an 8-byte history and 12 bytes written, the
  // first 4 are skipped.
  if (bytes > size) {
    data += bytes - size;
    bytes = size;
  }
  // The copy is split where it passes the end of the ring; the second memcpy continues at index 0.
  const std::size_t first = std::min(bytes, size - history_end_);
  std::memcpy(history_.data() + history_end_, data, first);
  std::memcpy(history_.data(), data + first, bytes - first);
  history_end_ = (history_end_ + bytes) % size;
  history_filled_ = std::min(size, history_filled_ + bytes);
}

uint32_t PlaybackStream::write_locked(const uint8_t* data, uint32_t frames) {
  const uint32_t room = writable_locked();
  frames = std::min(frames, room);
  if (frames == 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(frames) * format_.bytes_per_frame();
  const int32_t volume = volume_.load();
  const uint8_t* source = data;
  // volume_gain is 1 at kVolumeFull and above, so only quieter volumes need the scaled copy in
  // scratch_.
  if (volume < kVolumeFull) {
    scratch_.assign(data, data + bytes);
    apply_volume(scratch_.data(), frames, format_, volume);
    source = scratch_.data();
  }
  uint32_t done = 0;
  while (done < frames) {
    long taken = device_write(source + static_cast<std::size_t>(done) * format_.bytes_per_frame(), frames - done);
    // The device is prepared and the same remaining frames are offered again, without advancing
    // done.
    if (taken == -EPIPE) {
      underruns_.fetch_add(1);
      device_prepare();
      continue;
    }
    // Any other failure or zero stops the loop; the frames taken so far are still recorded and
    // returned.
    if (taken <= 0) break;
    done += static_cast<uint32_t>(taken);
  }
  // The scaled bytes are remembered, so frames given back at resume are not scaled a second time.
  remember(source, done);
  frames_written_ += done;
  return done;
}

uint32_t PlaybackStream::write_some(const void* data, uint32_t frames) {
  std::lock_guard lock(mutex_);
  return write_locked(static_cast<const uint8_t*>(data), frames);
}

uint64_t PlaybackStream::drops() const {
  std::lock_guard lock(mutex_);
  return drops_;
}

// Takes the drop count now, so only a drop during this call abandons the audio.
uint32_t PlaybackStream::write(const void* data, uint32_t frames) { return write(data, frames, drops()); }

uint32_t PlaybackStream::write(const void* data, uint32_t frames, uint64_t drops) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  uint32_t last_progress = now_ms();
  while (done < frames) {
    {
      std::lock_guard lock(mutex_);
      // Checked on every slice, so a pause or drop from another thread ends the write within one
      // wait.
      if (paused_ || drops_ != drops) return done;
      const uint32_t taken =
          write_locked(bytes + static_cast<std::size_t>(done) * format_.bytes_per_frame(), frames - done);
      done += taken;
      if (done == frames) break;
      if (taken > 0) {
        last_progress = now_ms();
      } else if (now_ms() - last_progress > stall_timeout_ms_.load()) {
        throw SoundError(kStalledText);
      }
      // Starting the device lets a full ring that has not reached its threshold play out and make
      // room.
      if (!device_running()) device_start();
    }
    device_wait(kWaitSliceMs);
  }
  return done;
}

void PlaybackStream::start() {
  std::lock_guard lock(mutex_);
  if (!paused_ && !device_running()) device_start();
}

void PlaybackStream::pause() {
  std::lock_guard lock(mutex_);
  if (paused_) return;
  paused_ = true;
  // Set only when the device was running and accepted the pause; otherwise the fallback below
  // decides.
  paused_in_device_ = device_running() && device_pause(true);
  if (paused_in_device_ || !device_running()) {
    // Nothing plays: what is queued stays queued in the device.
    return;
  }
  // The device cannot pause: take the unplayed frames back and give them again on resume.
  long delay = device_delay();
  if (delay < 0) delay = 0;
  // delay is in frames: 100 frames at 4 bytes per frame is 400 bytes, cut to history_filled_ when
  // less is remembered.
  const std::size_t bytes = std::min(history_filled_, static_cast<std::size_t>(delay) * format_.bytes_per_frame());
  held_.resize(bytes);
  const std::size_t size = history_.size();
  // Start of the unplayed tail in the ring: size 1000, end 100 and 300 bytes give begin 800,
  // copied as 200 bytes then 100 from index 0.
  const std::size_t begin = (history_end_ + size - bytes) % size;
  const std::size_t first = std::min(bytes, size - begin);
  std::memcpy(held_.data(), history_.data() + begin, first);
  std::memcpy(held_.data() + first, history_.data(), bytes - first);
  // The queue is dropped only after the tail has been copied into held_.
  device_drop();
}

void PlaybackStream::resume() {
  std::lock_guard lock(mutex_);
  if (!paused_) return;
  paused_ = false;
  if (paused_in_device_) {
    paused_in_device_ = false;
    device_pause(false);
    return;
  }
  if (held_.empty()) return;
  const auto frames = static_cast<uint32_t>(held_.size() / format_.bytes_per_frame());
  uint32_t done = 0;
  while (done < frames) {
    long taken = device_write(held_.data() + static_cast<std::size_t>(done) * format_.bytes_per_frame(), frames - done);
    // An underrun while giving back prepares the device and retries the same offset.
    if (taken == -EPIPE) {
      device_prepare();
      continue;
    }
    if (taken <= 0) break;
    done += static_cast<uint32_t>(taken);
  }
  held_.clear();
  // Started explicitly, so the given-back audio plays even when it does not fill the ring to its
  // threshold.
  device_start();
}

bool PlaybackStream::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void PlaybackStream::drop() {
  std::lock_guard lock(mutex_);
  // The new count makes a write blocked in another thread return at its next slice.
  ++drops_;
  if (paused_in_device_) device_pause(false);
  paused_ = false;
  paused_in_device_ = false;
  held_.clear();
  // The history is emptied so a later pause cannot give back audio that was dropped.
  history_filled_ = 0;
  device_drop();
}

void PlaybackStream::drain() {
  // Resumed first, so audio held by a pause is played rather than left queued.
  if (paused()) resume();
  uint32_t last_progress = now_ms();
  long last_delay = -1;
  for (;;) {
    uint32_t sleep_ms = 0;
    {
      std::lock_guard lock(mutex_);
      if (paused_) return;  // paused by another thread: what is left stays queued
      const long delay = device_delay();
      if (delay <= 0) {
        // Played out (a ring that ran dry at its end is the end, not an underrun).
        device_drop();
        history_filled_ = 0;
        return;
      }
      if (!device_running()) device_start();
      // Progress is judged by the delay changing, not by time alone.
      if (delay != last_delay) {
        last_delay = delay;
        last_progress = now_ms();
      } else if (now_ms() - last_progress > stall_timeout_ms_.load()) {
        throw SoundError(kStalledText);
      }
      // Sleeps about as long as is left, between 1 and 20 ms: 441 frames at 44100 Hz is 10 ms, and
      // a full second is capped at 20.
      const auto left_ms = static_cast<uint32_t>(uint64_t(delay) * 1000 / static_cast<uint32_t>(format_.rate));
      sleep_ms = std::clamp<uint32_t>(left_ms, 1, kWaitSliceMs);
    }
    device_sleep(sleep_ms);
  }
}

uint32_t PlaybackStream::queued_frames() {
  std::lock_guard lock(mutex_);
  // While frames are held back from a pause without device support, those bytes are the queue: 400
  // bytes at 4 per frame is 100 frames.
  if (!held_.empty()) return static_cast<uint32_t>(held_.size() / format_.bytes_per_frame());
  const long delay = device_delay();
  return delay < 0 ? 0 : static_cast<uint32_t>(delay);
}

uint64_t PlaybackStream::frames_written() const {
  std::lock_guard lock(mutex_);
  return frames_written_;
}

}  // namespace sorvin::audio
