// capture_stream.h: one open capture stream: a ring of two periods on a sound device.
// Thread safety: every call may come from any thread; one mutex orders them, and read() waits without it
// in slices of at most 20 ms. read() is bounded: it throws SoundError "The sound device stopped
// recording." when the device has delivered nothing for stall_timeout_ms() while running.
// Overruns (the ring was full and audio was lost) are counted and recovered from.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/audio/pcm_format.h"

namespace sorvin::audio {

class CaptureStream {
 public:
  virtual ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  const std::string& device() const { return device_; }
  const PcmFormat& format() const { return format_; }
  uint32_t period_frames() const { return period_frames_; }
  uint32_t buffer_frames() const { return buffer_frames_; }

  // Recording begins at start(); stop() discards what was captured and not read.
  void start();
  void stop();
  bool running() const;
  // Frames ready to read now (0 when stopped).
  uint32_t readable_frames();
  // Reads what is ready (whole frames) without waiting; returns the frames read.
  uint32_t read_some(void* data, uint32_t frames);
  // Reads exactly `frames`, waiting for them; starts the stream when stopped. Throws on a stalled device.
  void read(void* data, uint32_t frames);

  uint32_t overruns() const { return overruns_.load(); }  // any thread
  uint32_t stall_timeout_ms() const { return stall_timeout_ms_.load(); }
  void set_stall_timeout_ms(uint32_t ms) { stall_timeout_ms_.store(ms); }

 protected:
  CaptureStream(std::string device, PcmFormat format, uint32_t period_frames, uint32_t buffer_frames);

  // Device hooks, with the mutex held except device_wait; -EPIPE means an overrun. Fatal errors throw.
  virtual long device_avail() = 0;
  virtual long device_read(uint8_t* data, uint32_t frames) = 0;
  virtual void device_wait(uint32_t timeout_ms) = 0;
  virtual void device_prepare() = 0;
  virtual void device_start() = 0;
  virtual void device_drop() = 0;
  virtual uint32_t now_ms() = 0;

 private:
  uint32_t read_locked(uint8_t* data, uint32_t frames);

  const std::string device_;
  const PcmFormat format_;
  const uint32_t period_frames_;
  const uint32_t buffer_frames_;
  std::atomic<uint32_t> overruns_{0};
  std::atomic<uint32_t> stall_timeout_ms_;

  mutable std::mutex mutex_;  // guards running_ and every device hook but the wait
  bool running_ = false;
};

}  // namespace sorvin::audio
