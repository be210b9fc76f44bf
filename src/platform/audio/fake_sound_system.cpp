/*
 * Simulates sound devices for the audio layer on tick_clock time. FakeSink and FakeSource each
 * hold a device's state behind their own mutex. They are shared between FakeSoundSystem, which
 * registers and opens them, and the FakePlayback or FakeCapture stream that drives them. Nothing
 * runs in the background: every stream hook first calls update_locked with the current clock,
 * which turns the elapsed milliseconds into frames played from the sink's queue or produced by the
 * source and detects underruns and overruns. Control methods stall a device, inject an xrun, make
 * opens fail and expose what was played.
 */
#include "platform/audio/fake_sound_system.h"

#include <algorithm>
#include <cerrno>

#include "platform/exec/tick_clock.h"

namespace sorvin::audio {

namespace {

// Every fake device and both streams' now_ms read this one clock, so device progress and the stall
// timeout in CaptureStream::read move together.
uint32_t clock_ms() { return tick_clock().GetTickCount(); }

// Advances a device by `elapsed` ms of clock time less what a stall takes; returns whole frames.
uint64_t frames_for(uint32_t elapsed, uint32_t& stall_left_ms, uint64_t& fraction, int rate) {
  // A forever stall consumes the time, produces nothing and stays in place. Otherwise stalled time
  // is spent first, and the rest converts at rate frames per second, keeping the sub-frame
  // remainder in fraction: e.g. at rate 44100, 1 ms gives 44 frames with 100 carried, so ten such
  // calls yield 441 in all.
  if (stall_left_ms == kStallForever) return 0;
  const uint32_t stalled = std::min(elapsed, stall_left_ms);
  stall_left_ms -= stalled;
  fraction += uint64_t{elapsed - stalled} * static_cast<uint64_t>(rate);
  const uint64_t frames = fraction / 1000;
  fraction %= 1000;
  return frames;
}

[[noreturn]] void unplugged(const std::string& pcm) {
  throw SoundError("Cannot open the sound device \"" + pcm + "\": No such device", ENODEV);
}

}  // namespace

// ---- sink ----

void FakeSink::update_locked(uint32_t now) {
  // last_ms_ advances even when the stream is not running, so paused or prepared time is never
  // played later.
  const uint32_t elapsed = now - last_ms_;
  last_ms_ = now;
  if (state_ != State::Running) return;
  const std::size_t frame_bytes = static_cast<std::size_t>(format_.bytes_per_frame());
  // An injected underrun plays out everything queued at once and then goes to Xrun.
  if (underrun_pending_) {
    underrun_pending_ = false;
    played_.insert(played_.end(), queue_.begin(), queue_.end());
    queue_.clear();
    state_ = State::Xrun;
    ++underruns_;
    return;
  }
  const uint64_t frames = frames_for(elapsed, stall_left_ms_, fraction_, format_.rate);
  // Plays as many whole frames as the time covers but never more than is queued; e.g. 10 ms at
  // 48000 Hz is 480 frames, 1920 bytes at 4 bytes per frame.
  const std::size_t bytes = static_cast<std::size_t>(std::min<uint64_t>(frames * frame_bytes, queue_.size()));
  played_.insert(played_.end(), queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(bytes));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(bytes));
  // Running dry counts as an underrun even when the queue empties exactly; the hooks then report
  // -EPIPE until the stream is prepared again.
  if (queue_.empty()) {
    state_ = State::Xrun;
    ++underruns_;
  }
}

std::vector<uint8_t> FakeSink::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}
void FakeSink::clear_played() {
  std::lock_guard lock(mutex_);
  played_.clear();
  cuts_.clear();
}
// cuts_ holds offsets into played_, taken at every open and drop. played_ is split at them and
// empty pieces are dropped; e.g. cuts {0, 100} with 250 bytes played give pieces of 100 and 150
// bytes.
std::vector<std::vector<uint8_t>> FakeSink::played_pieces() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<uint8_t>> pieces;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= cuts_.size(); ++i) {
    const std::size_t end = i < cuts_.size() ? cuts_[i] : played_.size();
    if (end > begin)
      pieces.emplace_back(played_.begin() + static_cast<std::ptrdiff_t>(begin),
                          played_.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
  return pieces;
}
std::size_t FakeSink::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}
PcmFormat FakeSink::format() const {
  std::lock_guard lock(mutex_);
  return format_;
}
uint32_t FakeSink::period_frames() const {
  std::lock_guard lock(mutex_);
  return period_frames_;
}
int FakeSink::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}
bool FakeSink::is_open() const {
  std::lock_guard lock(mutex_);
  return state_ != State::Closed;
}
uint32_t FakeSink::underruns() const {
  std::lock_guard lock(mutex_);
  return underruns_;
}
// Time before the stall is first settled at normal speed; the new length replaces any stall still
// running.
void FakeSink::stall(uint32_t ms) {
  std::lock_guard lock(mutex_);
  update_locked(clock_ms());
  stall_left_ms_ = ms;
}
void FakeSink::unstall() { stall(0); }
void FakeSink::inject_underrun() {
  std::lock_guard lock(mutex_);
  underrun_pending_ = true;
}
void FakeSink::set_fail_open(bool fail) {
  std::lock_guard lock(mutex_);
  fail_open_ = fail;
}
void FakeSink::set_can_pause(bool can_pause) {
  std::lock_guard lock(mutex_);
  can_pause_ = can_pause;
}

class FakePlayback final : public PlaybackStream {
 public:
  // A ring of two periods, the same size open_playback gave the sink.
  FakePlayback(std::shared_ptr<FakeSink> sink, const PcmFormat& format, uint32_t period_frames)
      : PlaybackStream(sink->pcm(), format, period_frames, 2 * period_frames), sink_(std::move(sink)) {}
  // Marking the sink Closed lets open_playback open it again; until then it refuses as busy.
  ~FakePlayback() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->queue_.clear();
    sink_->state_ = FakeSink::State::Closed;
  }

 protected:
  long device_avail() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->update_locked(clock_ms());
    if (sink_->state_ == FakeSink::State::Xrun) return -EPIPE;
    return static_cast<long>(buffer_frames() - queued_frames_locked());
  }
  long device_write(const uint8_t* data, uint32_t frames) override {
    std::lock_guard lock(sink_->mutex_);
    const uint32_t now = clock_ms();
    sink_->update_locked(now);
    if (sink_->state_ == FakeSink::State::Xrun) return -EPIPE;
    // Takes only what fits and reports that count, a short write as ALSA gives.
    frames = std::min(frames, buffer_frames() - queued_frames_locked());
    sink_->queue_.insert(sink_->queue_.end(), data, data + static_cast<std::size_t>(frames) * format().bytes_per_frame());
    // A full ring starts a prepared stream, as the start threshold set in the ALSA backend does.
    if (sink_->state_ == FakeSink::State::Prepared && queued_frames_locked() >= buffer_frames()) run_locked(now);
    return frames;
  }
  long device_delay() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->update_locked(clock_ms());
    if (sink_->state_ == FakeSink::State::Xrun) return -EPIPE;
    return static_cast<long>(queued_frames_locked());
  }
  bool device_running() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->update_locked(clock_ms());
    return sink_->state_ == FakeSink::State::Running;
  }
  void device_wait(uint32_t timeout_ms) override {
    uint32_t ms = timeout_ms;
    {
      std::lock_guard lock(sink_->mutex_);
      sink_->update_locked(clock_ms());
      if (sink_->state_ == FakeSink::State::Running && sink_->stall_left_ms_ == 0) {
        // Until one more period is free, the way ALSA's avail_min wakes a writer.
        const uint32_t free_frames = buffer_frames() - queued_frames_locked();
        if (free_frames >= period_frames()) {
          ms = 0;
        } else {
          // The time for the missing frames, rounded up to a whole millisecond: e.g. 100 frames at
          // 48000 Hz is 2.08 ms, giving 3.
          const uint64_t missing = period_frames() - free_frames;
          const auto needed = static_cast<uint32_t>((missing * 1000 + static_cast<uint64_t>(format().rate) - 1) /
                                                    static_cast<uint64_t>(format().rate));
          ms = std::min(timeout_ms, std::max<uint32_t>(needed, 1));
        }
      } else if (sink_->state_ == FakeSink::State::Running) {
        // A stalled stream sleeps until the stall ends, but no longer than timeout_ms; a forever
        // stall takes the whole timeout, as does a stream that is not running.
        ms = std::min(timeout_ms, sink_->stall_left_ms_ == kStallForever ? timeout_ms : sink_->stall_left_ms_);
      }
    }
    if (ms > 0) tick_clock().sleep_ms(ms);
  }
  void device_sleep(uint32_t ms) override { tick_clock().sleep_ms(ms); }
  // Queued data stays in place; only drop clears it.
  void device_prepare() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->update_locked(clock_ms());
    sink_->state_ = FakeSink::State::Prepared;
  }
  void device_start() override {
    std::lock_guard lock(sink_->mutex_);
    const uint32_t now = clock_ms();
    sink_->update_locked(now);
    // With nothing queued the stream stays prepared, as in the ALSA device_start.
    if (sink_->state_ == FakeSink::State::Prepared && !sink_->queue_.empty()) run_locked(now);
  }
  void device_drop() override {
    std::lock_guard lock(sink_->mutex_);
    sink_->update_locked(clock_ms());
    sink_->queue_.clear();
    sink_->state_ = FakeSink::State::Prepared;
    // Each drop records a cut, so played_pieces keeps what played before and after it apart.
    sink_->cuts_.push_back(sink_->played_.size());
  }
  // Reports success whenever pausing is allowed, even when the state does not change, e.g. pausing
  // a prepared stream. Resuming goes through run_locked, which restarts the timing.
  bool device_pause(bool pause) override {
    std::lock_guard lock(sink_->mutex_);
    if (!sink_->can_pause_) return false;
    const uint32_t now = clock_ms();
    sink_->update_locked(now);
    if (pause && sink_->state_ == FakeSink::State::Running) sink_->state_ = FakeSink::State::Paused;
    if (!pause && sink_->state_ == FakeSink::State::Paused) run_locked(now);
    return true;
  }
  uint32_t now_ms() override { return clock_ms(); }

 private:
  uint32_t queued_frames_locked() const {
    return static_cast<uint32_t>(sink_->queue_.size() / static_cast<std::size_t>(format().bytes_per_frame()));
  }
  // Restarts timing at now and drops any fractional frame, so playback counts from this moment.
  void run_locked(uint32_t now) {
    sink_->state_ = FakeSink::State::Running;
    sink_->last_ms_ = now;
    sink_->fraction_ = 0;
  }

  std::shared_ptr<FakeSink> sink_;
};

// ---- source ----

void FakeSource::update_locked(uint32_t now) {
  const uint32_t elapsed = now - last_ms_;
  last_ms_ = now;
  if (state_ != State::Running) return;
  // An injected overrun jumps both counters by one buffer, leaving nothing ready. It moves
  // stream_frame_ on by the same amount, so the generator skips that span.
  if (overrun_pending_) {
    overrun_pending_ = false;
    produced_ = delivered_ = produced_ + buffer_frames_;
    stream_frame_ += buffer_frames_;
    state_ = State::Xrun;
    ++overruns_;
    return;
  }
  produced_ += frames_for(elapsed, stall_left_ms_, fraction_, format_.rate);
  // produced_ - delivered_ is the frames ready. More than the buffer holds overflows: e.g. a
  // 512-frame buffer with 600 ready loses all 600, advances stream_frame_ by 600 and goes to Xrun.
  if (produced_ - delivered_ > buffer_frames_) {
    // Full: what came in meanwhile is lost.
    stream_frame_ += produced_ - delivered_;
    delivered_ = produced_;
    state_ = State::Xrun;
    ++overruns_;
  }
}

void FakeSource::set_generator(Generator generator) {
  std::lock_guard lock(mutex_);
  generator_ = std::move(generator);
}
PcmFormat FakeSource::format() const {
  std::lock_guard lock(mutex_);
  return format_;
}
int FakeSource::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}
uint32_t FakeSource::overruns() const {
  std::lock_guard lock(mutex_);
  return overruns_;
}
void FakeSource::stall(uint32_t ms) {
  std::lock_guard lock(mutex_);
  update_locked(clock_ms());
  stall_left_ms_ = ms;
}
void FakeSource::unstall() { stall(0); }
void FakeSource::inject_overrun() {
  std::lock_guard lock(mutex_);
  overrun_pending_ = true;
}
void FakeSource::set_fail_open(bool fail) {
  std::lock_guard lock(mutex_);
  fail_open_ = fail;
}

class FakeCapture final : public CaptureStream {
 public:
  FakeCapture(std::shared_ptr<FakeSource> source, const PcmFormat& format, uint32_t period_frames)
      : CaptureStream(source->pcm(), format, period_frames, 2 * period_frames), source_(std::move(source)) {}
  ~FakeCapture() override {
    std::lock_guard lock(source_->mutex_);
    source_->state_ = FakeSource::State::Closed;
  }

 protected:
  long device_avail() override {
    std::lock_guard lock(source_->mutex_);
    source_->update_locked(clock_ms());
    if (source_->state_ == FakeSource::State::Xrun) return -EPIPE;
    return static_cast<long>(source_->produced_ - source_->delivered_);
  }
  long device_read(uint8_t* data, uint32_t frames) override {
    std::lock_guard lock(source_->mutex_);
    source_->update_locked(clock_ms());
    if (source_->state_ == FakeSource::State::Xrun) return -EPIPE;
    // Reads no more than is ready; stream_frame_ gives the generator the position of the first
    // frame, counting frames lost to overruns.
    frames = static_cast<uint32_t>(std::min<uint64_t>(frames, source_->produced_ - source_->delivered_));
    if (frames == 0) return 0;
    const PcmFormat& f = format();
    if (source_->generator_) {
      source_->generator_(data, frames, source_->stream_frame_, f);
    } else {
      std::fill(data, data + static_cast<std::size_t>(frames) * f.bytes_per_frame(), silence_byte(f.sample_format));
    }
    source_->delivered_ += frames;
    source_->stream_frame_ += frames;
    return frames;
  }
  void device_wait(uint32_t timeout_ms) override {
    uint32_t ms = timeout_ms;
    {
      std::lock_guard lock(source_->mutex_);
      source_->update_locked(clock_ms());
      // The same wake rule as playback, with ready frames in place of free space: e.g. 64 ready of
      // a 256-frame period at 48000 Hz waits (192000+47999)/48000 = 4 ms. A stalled or stopped
      // source sleeps the full timeout.
      if (source_->state_ == FakeSource::State::Running && source_->stall_left_ms_ == 0) {
        const uint64_t ready = source_->produced_ - source_->delivered_;
        if (ready >= period_frames()) {
          ms = 0;
        } else {
          const uint64_t rate = static_cast<uint64_t>(format().rate);
          const auto needed = static_cast<uint32_t>(((period_frames() - ready) * 1000 + rate - 1) / rate);
          ms = std::min(timeout_ms, std::max<uint32_t>(needed, 1));
        }
      }
    }
    if (ms > 0) tick_clock().sleep_ms(ms);
  }
  void device_prepare() override {
    std::lock_guard lock(source_->mutex_);
    source_->update_locked(clock_ms());
    source_->state_ = FakeSource::State::Prepared;
  }
  // Only a prepared source starts. There is no update first, so timing counts from now.
  void device_start() override {
    std::lock_guard lock(source_->mutex_);
    const uint32_t now = clock_ms();
    if (source_->state_ != FakeSource::State::Prepared) return;
    source_->state_ = FakeSource::State::Running;
    source_->last_ms_ = now;
    source_->fraction_ = 0;
  }
  void device_drop() override {
    std::lock_guard lock(source_->mutex_);
    source_->update_locked(clock_ms());
    // Ready frames are discarded without moving stream_frame_, so the generator resumes where the
    // last read ended.
    source_->delivered_ = source_->produced_;
    source_->state_ = FakeSource::State::Prepared;
  }
  uint32_t now_ms() override { return clock_ms(); }

 private:
  std::shared_ptr<FakeSource> source_;
};

// ---- system ----

FakeSink& FakeSoundSystem::add_playback_device(std::string name, std::string pcm) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::make_shared<FakeSink>(std::move(name), std::move(pcm)));
  return *sinks_.back();
}

FakeSource& FakeSoundSystem::add_capture_device(std::string name, std::string pcm) {
  std::lock_guard lock(mutex_);
  sources_.push_back(std::make_shared<FakeSource>(std::move(name), std::move(pcm)));
  return *sources_.back();
}

// Returns the first device with that pcm name, or null.
FakeSink* FakeSoundSystem::sink(const std::string& pcm) {
  std::lock_guard lock(mutex_);
  for (auto& sink : sinks_)
    if (sink->pcm() == pcm) return sink.get();
  return nullptr;
}

FakeSource* FakeSoundSystem::source(const std::string& pcm) {
  std::lock_guard lock(mutex_);
  for (auto& source : sources_)
    if (source->pcm() == pcm) return source.get();
  return nullptr;
}

std::vector<DeviceInfo> FakeSoundSystem::playback_devices() {
  std::lock_guard lock(mutex_);
  std::vector<DeviceInfo> list;
  for (auto& sink : sinks_) list.push_back({sink->name(), sink->pcm()});
  return list;
}

std::vector<DeviceInfo> FakeSoundSystem::capture_devices() {
  std::lock_guard lock(mutex_);
  std::vector<DeviceInfo> list;
  for (auto& source : sources_) list.push_back({source->name(), source->pcm()});
  return list;
}

std::unique_ptr<PlaybackStream> FakeSoundSystem::open_playback(const std::string& pcm, const PcmFormat& format,
                                                               uint32_t period_frames) {
  check_format(format);
  std::shared_ptr<FakeSink> sink;
  {
    std::lock_guard lock(mutex_);
    // The last device registered under the name is the one opened.
    for (auto& candidate : sinks_)
      if (candidate->pcm() == pcm) sink = candidate;
  }
  if (!sink) unplugged(pcm);
  // A period of at least 16 frames, as in the ALSA backend.
  period_frames = std::max<uint32_t>(period_frames, 16);
  {
    std::lock_guard lock(sink->mutex_);
    // A forced open failure is reported as an unplugged device, ahead of the busy check.
    if (sink->fail_open_) unplugged(pcm);
    if (sink->state_ != FakeSink::State::Closed)
      throw SoundError("Cannot open the sound device \"" + pcm + "\": Device or resource busy", EBUSY);
    ++sink->opens_;
    // Each open starts a new piece in played_pieces; played_ itself keeps the earlier output.
    sink->cuts_.push_back(sink->played_.size());
    sink->format_ = format;
    sink->period_frames_ = period_frames;
    sink->buffer_frames_ = 2 * period_frames;
    sink->state_ = FakeSink::State::Prepared;
    sink->queue_.clear();
    sink->underrun_pending_ = false;
    // Time before the open is not played: the clock starts now.
    sink->last_ms_ = clock_ms();
  }
  return std::make_unique<FakePlayback>(sink, format, period_frames);
}

std::unique_ptr<CaptureStream> FakeSoundSystem::open_capture(const std::string& pcm, const PcmFormat& format,
                                                             uint32_t period_frames) {
  check_format(format);
  std::shared_ptr<FakeSource> source;
  {
    std::lock_guard lock(mutex_);
    for (auto& candidate : sources_)
      if (candidate->pcm() == pcm) source = candidate;
  }
  if (!source) unplugged(pcm);
  period_frames = std::max<uint32_t>(period_frames, 16);
  {
    std::lock_guard lock(source->mutex_);
    if (source->fail_open_) unplugged(pcm);
    if (source->state_ != FakeSource::State::Closed)
      throw SoundError("Cannot open the sound device \"" + pcm + "\": Device or resource busy", EBUSY);
    ++source->opens_;
    source->format_ = format;
    source->buffer_frames_ = 2 * period_frames;
    source->state_ = FakeSource::State::Prepared;
    // The counters restart at zero, so the generator sees the stream begin at frame 0.
    source->produced_ = source->delivered_ = source->stream_frame_ = 0;
    source->last_ms_ = clock_ms();
  }
  return std::make_unique<FakeCapture>(source, format, period_frames);
}

bool FakeSoundSystem::default_playback_available() {
  // A nonnegative default_available_ decides on its own (1 means available); otherwise a sink
  // registered under kDefaultPcm counts.
  if (default_available_ >= 0) return default_available_ == 1;
  FakeSink* found = sink(kDefaultPcm);
  return found != nullptr;
}

}  // namespace sorvin::audio
