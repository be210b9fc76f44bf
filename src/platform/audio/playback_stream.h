// playback_stream.h: one open playback stream: a ring of two periods on a sound device.
// Thread safety: every call may come from any thread; one mutex orders them, and the waits release it in
// slices of at most 20 ms, so a pause, drop or volume change from another thread is seen by a blocked write.
// Every wait is bounded: write() and drain() throw SoundError "The sound device stopped playing." when the
// device has taken no audio for stall_timeout_ms() while the stream was not paused.
// Underruns (the ring ran dry) are counted and recovered from; the audio written is still played in order.
// The concrete devices (ALSA, the fake sink of the tests) implement the protected hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/pcm_format.h"

namespace sorvin::audio {

class PlaybackStream {
 public:
  virtual ~PlaybackStream();
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  const std::string& device() const { return device_; }  // the PCM it was opened on
  const PcmFormat& format() const { return format_; }
  uint32_t period_frames() const { return period_frames_; }
  uint32_t buffer_frames() const { return buffer_frames_; }  // the whole ring, normally two periods
  uint32_t buffer_ms() const;

  // Frames that can be written now without waiting; 0 while paused.
  uint32_t writable_frames();
  // Waits until min(frames, buffer_frames()) can be written, the stream is paused, or timeout_ms has
  // passed; returns writable_frames() at that moment.
  uint32_t wait_writable(uint32_t frames, uint32_t timeout_ms);
  // Writes what fits now (whole frames) without waiting; returns the frames taken (0 while paused).
  uint32_t write_some(const void* data, uint32_t frames);
  // Writes all frames, waiting for space. Returns early, with the frames written so far, only when the
  // stream is paused or dropped (by another thread; the rest belonged to the audio dropped). Throws on a
  // stalled device (see above).
  uint32_t write(const void* data, uint32_t frames);
  // The same, for audio taken before the writer called this: it counts as dropped (nothing is written,
  // 0 is returned) when drop() has run since drops() returned `drops_seen`. A writer that takes its audio
  // from a queue that another thread flushes along with the stream reads drops() under that queue's lock.
  uint32_t write(const void* data, uint32_t frames, uint64_t drops_seen);
  // How many times drop() has run.
  uint64_t drops() const;
  // Plays what is queued now; playing also starts by itself once the ring is full.
  void start();
  // Lossless pause: what was written and not played yet is played after resume().
  void pause();
  void resume();
  bool paused() const;
  // Discards the queued audio at once; the stream is ready for new writes (and no longer paused).
  void drop();
  // Plays every frame written, then stops; the stream is ready for new writes. Throws on a stalled device.
  void drain();
  // Frames written and not played yet.
  uint32_t queued_frames();
  uint64_t frames_written() const;

  // Any thread. Underruns since the stream was opened.
  uint32_t underruns() const { return underruns_.load(); }
  // Any thread. Hundredths of a dB (kVolumeSilent..kVolumeFull); applies to the frames written afterwards.
  void set_volume(int32_t hundredths_db) { volume_.store(hundredths_db); }
  int32_t volume() const { return volume_.load(); }

  uint32_t stall_timeout_ms() const { return stall_timeout_ms_.load(); }
  void set_stall_timeout_ms(uint32_t ms) { stall_timeout_ms_.store(ms); }

 protected:
  PlaybackStream(std::string device, PcmFormat format, uint32_t period_frames, uint32_t buffer_frames);

  // The device hooks run with the stream's mutex held, except device_wait and device_sleep. They throw
  // SoundError on a fatal device error; -EPIPE means the ring ran dry (the base prepares and counts it).
  // Frames free in the ring, or -EPIPE.
  virtual long device_avail() = 0;
  // Frames taken (at most what device_avail allowed), or -EPIPE; fills the ring and starts at the threshold.
  virtual long device_write(const uint8_t* data, uint32_t frames) = 0;
  // Frames queued and not played, or -EPIPE.
  virtual long device_delay() = 0;
  virtual bool device_running() = 0;
  // Blocks at most timeout_ms, until space may have come free.
  virtual void device_wait(uint32_t timeout_ms) = 0;
  virtual void device_sleep(uint32_t ms) = 0;
  virtual void device_prepare() = 0;
  virtual void device_start() = 0;
  // Discards the queued audio; prepared afterwards.
  virtual void device_drop() = 0;
  // Pauses or resumes in the device; false when the device cannot pause.
  virtual bool device_pause(bool pause) = 0;
  // The clock the stall limit is measured on.
  virtual uint32_t now_ms() = 0;

 private:
  uint32_t writable_locked();
  uint32_t write_locked(const uint8_t* data, uint32_t frames);
  void remember(const uint8_t* data, uint32_t frames);

  const std::string device_;
  const PcmFormat format_;
  const uint32_t period_frames_;
  const uint32_t buffer_frames_;
  std::atomic<uint32_t> underruns_{0};
  std::atomic<int32_t> volume_{kVolumeFull};
  std::atomic<uint32_t> stall_timeout_ms_;

  mutable std::mutex mutex_;  // guards the fields below and every device hook but the waits
  bool paused_ = false;
  bool paused_in_device_ = false;
  uint64_t drops_ = 0;  // counts drop()
  uint64_t frames_written_ = 0;
  // The last buffer_frames written, so a device that cannot pause gets its unplayed frames back on resume.
  std::vector<uint8_t> history_;
  std::size_t history_end_ = 0;     // byte index after the newest frame
  std::size_t history_filled_ = 0;  // bytes held
  std::vector<uint8_t> held_;       // unplayed frames taken back at a pause without device support
  std::vector<uint8_t> scratch_;    // the volume-scaled copy being written
};

}  // namespace sorvin::audio
