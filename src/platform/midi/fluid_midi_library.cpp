// The General MIDI synthesizer: FluidSynth renders blocks of 256 frames on the library's thread; the
// song's events are sent to it at their times, counted in rendered frames, so playing is paced by the
// sound device alone. The synthesizer and its sound font are made when a song is loaded, not by
// CreateForm: the program's start creates the player but seldom plays a MIDI file.
#include <algorithm>
#include <atomic>
#include <climits>
#include <unistd.h>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/audio/sound_system.h"
#include "platform/libs/codec_library.h"
#include "platform/midi/detail/fluid_api.h"
#include "platform/midi/midi_library.h"
#include "platform/midi/midi_song.h"
#include "platform/pack/pack_threads.h"
#include "platform/text/string_list.h"

namespace sorvin::midi {

MidiLibrary::~MidiLibrary() = default;

namespace {

constexpr int kRate = 44100;
// The hand-over file holds one path, and the MIDI file of a song stays far below 16 MiB: a device or a FIFO
// in place of either, or a link to /dev/zero, is refused instead of read for ever.
constexpr TextFileLimits kMidiPathFileLimits{4 * PATH_MAX, 1, PATH_MAX};
constexpr std::size_t kMaxMidiFileBytes = 16 << 20;
constexpr uint32_t kBlockFrames = 256;
constexpr uint32_t kPeriodFrames = 2048;
constexpr uint32_t kPlayOutPollMs = 10;  // the position's step while the last ring plays out
constexpr const char* kStalledText = "The sound device stopped playing.";

// Both are made only after fluid() bound the library.
struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { detail::fluid()->delete_fluid_settings(s); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { detail::fluid()->delete_fluid_synth(s); }
};

// The frames heard so far, from the render thread's last measure (frames played and frames the device
// still held) run on by the clock since it was taken, never past what the device held; held still while
// paused. Any thread.
class HeardPosition {
 public:
  using Clock = std::chrono::steady_clock;

  void reset() {
    std::lock_guard lock(mutex_);
    played_ = 0;
    queued_ = 0;
    at_ = Clock::now();
    paused_ = false;
  }
  // The render thread, after a write: a measure taken while paused is not used (the pause holds the
  // position it had).
  void measured(uint64_t played, uint32_t queued) {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    played_ = played;
    queued_ = queued;
    at_ = Clock::now();
  }
  void pause() {
    std::lock_guard lock(mutex_);
    const uint64_t now = heard_locked();
    queued_ -= static_cast<uint32_t>(now - played_);
    played_ = now;
    paused_ = true;
  }
  void resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    at_ = Clock::now();
  }
  uint64_t heard() {
    std::lock_guard lock(mutex_);
    return heard_locked();
  }

 private:
  uint64_t heard_locked() const {
    if (paused_) return played_;
    const double elapsed_s = std::chrono::duration<double>(Clock::now() - at_).count();
    const auto elapsed = static_cast<uint64_t>(std::max(0.0, elapsed_s) * kRate);
    return played_ + std::min<uint64_t>(elapsed, queued_);
  }

  std::mutex mutex_;  // guards the fields below
  uint64_t played_ = 0;
  uint32_t queued_ = 0;
  Clock::time_point at_ = Clock::now();
  bool paused_ = false;
};

bool readable_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

void quiet_log(int, const char*, void*) {}

class FluidMidiLibrary final : public MidiLibrary {
 public:
  FluidMidiLibrary(std::string midi_path_file, std::string sound_font)
      : midi_path_file_(std::move(midi_path_file)), sound_font_(std::move(sound_font)) {}
  ~FluidMidiLibrary() override { DestroyForm(); }

  void CreateForm() override {
    DestroyForm();
    name_counter_ = 0;
    set_counter_ = -1;
  }

  // Frees the player's song only: the synthesizer with its sound font and the sound stream are kept for
  // the next song. The window destroys and creates the player before every song, and making them again
  // each time put a quarter to half a second more silence before every MIDI entry.
  void DestroyForm() override { stop_thread(); }

  // The one device is there when the synthesizer can be made: the library is installed and the sound font
  // can be read. Neither is loaded for the answer.
  int32_t GetNumDevs() override { return synthesizer_available() ? 0 : -1; }
  std::string GetDevName() override {
    return name_counter_++ == 0 && synthesizer_available() ? kMidiDeviceName : "";
  }
  void SetMPlayDev() override { chosen_device_ = ++set_counter_; }
  void ResetDevNr() override {
    name_counter_ = 0;
    set_counter_ = -1;
  }

  void LoadMidiFile() override {
    StopMidiFile();
    song_ = MidiSong{};
    row_ = -1;
    file_name_.clear();
    std::string failure = load();
    loaded_ = failure.empty();
    if (!loaded_) song_ = MidiSong{};
    set_failure(std::move(failure));
  }

  std::string Executed() override { return loaded_ ? kMidiLoadedText : kMidiErrorText; }
  std::string failure_reason() override {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  int32_t GetLength() override { return static_cast<int32_t>(std::lround(song_.length_ms)); }
  std::string MidiFileName() override { return file_name_; }

  // Resuming touches neither the synthesizer nor the render thread's work: the device plays what it held
  // at once, and the render thread, woken at once, refills it.
  void PlayMidiFile() override {
    if (!loaded_) return;
    if (thread_.joinable() && !finished_) {
      if (paused_) {
        if (stream_) stream_->resume();
        position_.resume();
        set_paused(false);
      }
      return;
    }
    stop_thread();
    set_failure({});
    try {
      if (!stream_) {
        // The sound server's client thread starts with the stream and takes the priority of the thread
        // that opens it; the render thread waits on it, so both run time-critical, as the player's output.
        const TRaisedThreadPriority raised(tpTimeCritical);
        stream_ = audio::sound_system().open_playback(audio::kDefaultPcm, {audio::SampleFormat::S16, 2, kRate},
                                                      kPeriodFrames);
      } else {
        stream_->drop();
      }
    } catch (const std::exception& e) {
      set_failure(e.what());
      finished_ = true;
      return;
    }
    fluid_->fluid_synth_system_reset(synth_.get());
    rendered_frames_ = 0;
    position_.reset();
    finished_ = false;
    paused_ = false;
    stop_ = false;
    thread_ = std::jthread([this] { render(); });
  }

  // The device stops at once (it keeps what it holds for the resume); the render thread sees the pause at
  // its next write and waits.
  void PauseMidiFile() override {
    if (!thread_.joinable() || finished_ || paused_) return;
    set_paused(true);
    if (stream_) stream_->pause();
    position_.pause();
  }

  void StopMidiFile() override {
    stop_thread();
    if (stream_) stream_->drop();
    if (synth_) fluid_->fluid_synth_system_reset(synth_.get());
    rendered_frames_ = 0;
    position_.reset();
    finished_ = false;
  }

  // The position the render thread last measured, run on by the time since: reading it never waits on the
  // sound device.
  int32_t MPosition() override {
    if (finished_) return MPositionMax();
    if (!thread_.joinable()) return 0;
    const double ms = static_cast<double>(position_.heard()) * 1000.0 / kRate;
    return static_cast<int32_t>(std::min<double>(std::floor(ms), MPositionMax()));
  }
  int32_t MPositionMax() override { return GetLength(); }
  int32_t PlayedLngd() override {
    if (!finished_ && !thread_.joinable()) return 0;
    return song_.sung_at(MPosition());
  }

  int32_t GetRows() override { return static_cast<int32_t>(song_.rows.size()); }
  void GetLyricsRow() override { ++row_; }
  std::string SendRowText() override {
    if (row_ < 0 || row_ >= GetRows()) return "";
    return song_.rows[static_cast<std::size_t>(row_)];
  }

  void set_midi_path_file(const std::string& path) override { midi_path_file_ = path; }

  int32_t GetMPlayVol() override { return volume_step_; }
  void IncreaseVol() override {
    volume_step_ = std::min(volume_step_ + 1, kMaxVolumeStep);
    apply_volume();
  }
  void DecreaseVol() override {
    volume_step_ = std::max(volume_step_ - 1, 0);
    apply_volume();
  }

 private:
  // Reads the hand-over file and the song it names and makes the synthesizer: "" when all is there, else
  // why not.
  std::string load() {
    try {
      StringList path_file;
      path_file.LoadFromFile(midi_path_file_, kMidiPathFileLimits);
      if (path_file.Count() == 0 || path_file[0].empty())
        return "The MIDI hand-over file \"" + midi_path_file_ + "\" names no song.";
      file_name_ = path_file[0];
    } catch (const std::exception& e) {
      return std::string("The MIDI hand-over file could not be read: ") + e.what();
    }
    try {
      song_ = read_midi_song(read_regular_file(file_name_, kMaxMidiFileBytes));
    } catch (const MidiFileError& e) {
      return "The file \"" + file_name_ + "\" cannot be played: " + e.what() + ".";
    } catch (const std::exception& e) {
      return e.what();  // names the file and why it cannot be read
    }
    return make_synthesizer();
  }

  bool synthesizer_available() {
    if (!available_) available_ = library_found(detail::kFluidSynthSoname) && readable_file(sound_font_);
    return *available_;
  }

  // The synthesizer with the sound font, made at the first song and kept; "" when it is there, else why
  // it cannot be had (the library, the synthesizer or the font).
  std::string make_synthesizer() {
    if (synth_) return {};
    fluid_ = detail::fluid();
    if (fluid_ == nullptr) return std::string(detail::kFluidSynthSoname) + " library could not be loaded.";
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_->fluid_set_log_function(level, quiet_log, nullptr);
    settings_.reset(fluid_->new_fluid_settings());
    if (!settings_) return "The MIDI synthesizer could not be set up.";
    fluid_->fluid_settings_setnum(settings_.get(), "synth.sample-rate", kRate);
    fluid_->fluid_settings_getnum_default(settings_.get(), "synth.gain", &default_gain_);
    synth_.reset(fluid_->new_fluid_synth(settings_.get()));
    if (!synth_) return "The MIDI synthesizer could not be set up.";
    if (fluid_->fluid_synth_sfload(synth_.get(), sound_font_.c_str(), 1) == FLUID_FAILED) {
      synth_.reset();
      return "The sound font \"" + sound_font_ + "\" could not be loaded.";
    }
    apply_volume();
    return {};
  }

  void set_failure(std::string reason) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
  }

  void apply_volume() {
    if (synth_) fluid_->fluid_synth_set_gain(synth_.get(), static_cast<float>(default_gain_ * volume_step_ / kMaxVolumeStep));
  }

  void stop_thread() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    if (stream_) stream_->drop();  // a blocked write returns; a paused stream is released
    wake_.notify_all();
    thread_ = std::jthread();  // joins
    paused_ = false;
  }

  // Set under the lock the render thread waits with, so that no wake-up is lost.
  void set_paused(bool paused) {
    {
      std::lock_guard lock(mutex_);
      paused_ = paused;
    }
    wake_.notify_all();
  }

  // The render thread: waits while paused; false once the song is stopped.
  bool wait_while_paused() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stop_ || !paused_; });
    return !stop_;
  }

  // The render thread: the position heard now, from what it wrote and what the device still holds; returns
  // the frames held.
  uint32_t measure_position(uint64_t written_frames) {
    const uint32_t queued = stream_->queued_frames();
    position_.measured(written_frames > queued ? written_frames - queued : 0, queued);
    return queued;
  }

  void send(const MidiEvent& e) {
    fluid_synth_t* synth = synth_.get();
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
      case 0x80: fluid_->fluid_synth_noteoff(synth, channel, e.data1); break;
      case 0x90: fluid_->fluid_synth_noteon(synth, channel, e.data1, e.data2); break;
      case 0xA0: fluid_->fluid_synth_key_pressure(synth, channel, e.data1, e.data2); break;
      case 0xB0: fluid_->fluid_synth_cc(synth, channel, e.data1, e.data2); break;
      case 0xC0: fluid_->fluid_synth_program_change(synth, channel, e.data1); break;
      case 0xD0: fluid_->fluid_synth_channel_pressure(synth, channel, e.data1); break;
      case 0xE0: fluid_->fluid_synth_pitch_bend(synth, channel, e.data1 | (e.data2 << 7)); break;
      case 0xF0:
        fluid_->fluid_synth_sysex(synth, reinterpret_cast<const char*>(e.sysex.data()), static_cast<int>(e.sysex.size()),
                          nullptr, nullptr, nullptr, 0);
        break;
    }
  }

  // Plays out what the device holds, measuring the position as it goes (the last syllables are shown when
  // they are heard); a pause holds it until the resume. False once the song is stopped. Bounded: a device
  // that plays nothing for its stall limit while not paused throws, as a write does.
  bool play_out(uint64_t written_frames) {
    using Clock = std::chrono::steady_clock;
    stream_->start();  // a song shorter than the ring never filled it
    uint32_t last_queued = UINT32_MAX;
    Clock::time_point last_change = Clock::now();
    for (;;) {
      if (paused_) {
        if (!wait_while_paused()) return false;
        stream_->start();
        last_change = Clock::now();
      }
      if (stop_) return false;
      const uint32_t queued = measure_position(written_frames);
      if (queued == 0) return true;
      if (queued != last_queued) {
        last_queued = queued;
        last_change = Clock::now();
      } else if (Clock::now() - last_change > std::chrono::milliseconds(stream_->stall_timeout_ms())) {
        throw audio::SoundError(kStalledText);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kPlayOutPollMs));
    }
  }

  // The library's thread: events, rendering, writing, then the played-out end. A pause stops the device
  // at once and is seen here at the next write, which returns; the thread then waits for the resume or
  // the stop (stop_thread drops the stream and wakes it), so every wait ends.
  void render() {
    SetCurrentThreadPriority(tpTimeCritical);
    std::vector<int16_t> block(kBlockFrames * 2);
    std::size_t next_event = 0;
    uint32_t offset = kBlockFrames;  // frames of `block` already written
    uint64_t written_frames = 0;
    try {
      for (;;) {
        if (paused_ && !wait_while_paused()) return;
        if (stop_) return;
        if (offset == kBlockFrames) {
          const double block_start_ms = rendered_frames_ * 1000.0 / kRate;
          if (next_event == song_.events.size() && block_start_ms >= song_.length_ms) break;
          const double block_end_ms = (rendered_frames_ + kBlockFrames) * 1000.0 / kRate;
          while (next_event < song_.events.size() && song_.events[next_event].time_ms < block_end_ms)
            send(song_.events[next_event++]);
          fluid_->fluid_synth_write_s16(synth_.get(), kBlockFrames, block.data(), 0, 2, block.data(), 1, 2);
          offset = 0;
        }
        const uint32_t written = stream_->write(block.data() + offset * 2, kBlockFrames - offset);
        offset += written;
        written_frames += written;
        if (offset == kBlockFrames) rendered_frames_ += kBlockFrames;
        measure_position(written_frames);
      }
      if (!play_out(written_frames)) return;
    } catch (const std::exception& e) {
      // A failing device ends the song; the window sees its end and asks why.
      set_failure(e.what());
    }
    finished_ = true;
  }

  std::string midi_path_file_;
  const std::string sound_font_;
  std::optional<bool> available_;          // the answer of the first device question
  const detail::FluidApi* fluid_ = nullptr;  // bound by the first make_synthesizer()
  std::unique_ptr<fluid_settings_t, SettingsDeleter> settings_;
  std::unique_ptr<fluid_synth_t, SynthDeleter> synth_;
  double default_gain_ = 0.2;
  int32_t volume_step_ = kMaxVolumeStep;
  int name_counter_ = 0;
  int set_counter_ = -1;
  int chosen_device_ = 0;
  bool loaded_ = false;
  MidiSong song_;
  std::string file_name_;
  int32_t row_ = -1;

  std::unique_ptr<audio::PlaybackStream> stream_;  // thread-safe; opened only while no thread runs
  std::mutex mutex_;  // orders the changes of stop_ and paused_ with the render thread's wait; guards failure_
  std::string failure_;  // why the last load failed, or why the song stopped on its own
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> rendered_frames_{0};
  HeardPosition position_;
  std::jthread thread_;  // last: joined before the members it uses go
};

}  // namespace

std::unique_ptr<MidiLibrary> make_fluid_midi_library(std::string midi_path_file, std::string sound_font) {
  return std::make_unique<FluidMidiLibrary>(std::move(midi_path_file), std::move(sound_font));
}

}  // namespace sorvin::midi
