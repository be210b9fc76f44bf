// fake_sound_system.h: deterministic sound devices for tests, paced by the installed tick clock (so on
// the virtual clock a second of audio "plays" as soon as the writer waits for it).
// A FakeSink plays a stream's frames at its rate and keeps every frame it played, in order, so a test can
// compare what was heard with what went in; a FakeSource delivers frames from a generator at its rate.
// Both can be told to stall (take or give nothing) and to run dry or over once, as a real device does
// when the writer or reader is late. Devices are shared between the system and the streams opened on them
// (their lifetimes overlap: a test reads a sink after its stream is gone). Any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/sound_system.h"

namespace sorvin::audio {

constexpr uint32_t kStallForever = std::numeric_limits<uint32_t>::max();

class FakeSink {
 public:
  FakeSink(std::string name, std::string pcm) : name_(std::move(name)), pcm_(std::move(pcm)) {}
  const std::string& name() const { return name_; }
  const std::string& pcm() const { return pcm_; }

  // Every byte the device has played, in order, across all streams opened on it.
  std::vector<uint8_t> played() const;
  // The same bytes cut where a stream was opened or dropped (its queue thrown away, as at a flush or the
  // end of a drain): what was played between two such points, empty pieces left out.
  std::vector<std::vector<uint8_t>> played_pieces() const;
  void clear_played();
  // Bytes written and not played (of the open stream).
  std::size_t queued_bytes() const;
  // The format of the last stream opened, how many were opened, and whether one is open now.
  PcmFormat format() const;
  uint32_t period_frames() const;
  int opens() const;
  bool is_open() const;
  // Times the device ran dry while playing.
  uint32_t underruns() const;

  // The device takes nothing for `ms` of clock time (kStallForever: until unstall()).
  void stall(uint32_t ms);
  void unstall();
  // At the next look, the ring runs dry: what is queued counts as played and the stream sees an underrun.
  void inject_underrun();
  // While set, opening fails as with an unplugged device.
  void set_fail_open(bool fail);
  // A device that cannot pause (the stream then takes its unplayed frames back).
  void set_can_pause(bool can_pause);

 private:
  friend class FakePlayback;
  friend class FakeSoundSystem;
  enum class State { Closed, Prepared, Running, Paused, Xrun };
  void update_locked(uint32_t now);

  const std::string name_;
  const std::string pcm_;
  mutable std::mutex mutex_;  // guards everything below
  std::vector<uint8_t> played_;
  std::vector<std::size_t> cuts_;  // the size of played_ at each open and drop
  std::deque<uint8_t> queue_;
  PcmFormat format_;
  uint32_t period_frames_ = 0;
  uint32_t buffer_frames_ = 0;
  State state_ = State::Closed;
  uint32_t last_ms_ = 0;
  uint64_t fraction_ = 0;  // frames x 1000 not yet played
  uint32_t stall_left_ms_ = 0;
  bool underrun_pending_ = false;
  bool fail_open_ = false;
  bool can_pause_ = true;
  int opens_ = 0;
  uint32_t underruns_ = 0;
};

class FakeSource {
 public:
  // Fills `frames` frames at `out`; first_frame counts from the start of the stream.
  using Generator = std::function<void(uint8_t* out, std::size_t frames, uint64_t first_frame, const PcmFormat&)>;

  FakeSource(std::string name, std::string pcm) : name_(std::move(name)), pcm_(std::move(pcm)) {}
  const std::string& name() const { return name_; }
  const std::string& pcm() const { return pcm_; }

  // Silence until a generator is set.
  void set_generator(Generator generator);
  PcmFormat format() const;
  int opens() const;
  uint32_t overruns() const;
  void stall(uint32_t ms);
  void unstall();
  // At the next look, the ring is found full and the captured audio is lost (an overrun).
  void inject_overrun();
  void set_fail_open(bool fail);

 private:
  friend class FakeCapture;
  friend class FakeSoundSystem;
  enum class State { Closed, Prepared, Running, Xrun };
  void update_locked(uint32_t now);

  const std::string name_;
  const std::string pcm_;
  mutable std::mutex mutex_;  // guards everything below
  Generator generator_;
  PcmFormat format_;
  uint32_t buffer_frames_ = 0;
  State state_ = State::Closed;
  uint64_t produced_ = 0;   // frames the device has captured
  uint64_t delivered_ = 0;  // frames handed to the reader or lost
  uint64_t stream_frame_ = 0;  // the generator's frame counter
  uint32_t last_ms_ = 0;
  uint64_t fraction_ = 0;
  uint32_t stall_left_ms_ = 0;
  bool overrun_pending_ = false;
  bool fail_open_ = false;
  int opens_ = 0;
  uint32_t overruns_ = 0;
};

class FakeSoundSystem final : public SoundSystem {
 public:
  FakeSink& add_playback_device(std::string name, std::string pcm);
  FakeSource& add_capture_device(std::string name, std::string pcm);
  // nullptr when no such device was added.
  FakeSink* sink(const std::string& pcm);
  FakeSource* source(const std::string& pcm);
  // Whether "default" counts as opening for playback (default: when a sink named "default" exists).
  void set_default_available(bool available) { default_available_ = available ? 1 : 0; }

  std::vector<DeviceInfo> playback_devices() override;
  std::vector<DeviceInfo> capture_devices() override;
  std::unique_ptr<PlaybackStream> open_playback(const std::string& pcm, const PcmFormat& format,
                                                uint32_t period_frames) override;
  std::unique_ptr<CaptureStream> open_capture(const std::string& pcm, const PcmFormat& format,
                                              uint32_t period_frames) override;
  std::string library_version() override { return "1.2.8"; }
  bool default_playback_available() override;

 private:
  std::mutex mutex_;  // guards the lists
  std::vector<std::shared_ptr<FakeSink>> sinks_;
  std::vector<std::shared_ptr<FakeSource>> sources_;
  int default_available_ = -1;
};

}  // namespace sorvin::audio
