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

// Both are made only after fluid() bound the library.
struct SettingsDeleter {
  void operator()(fluid_settings_t* s) const { detail::fluid()->delete_fluid_settings(s); }
};
struct SynthDeleter {
  void operator()(fluid_synth_t* s) const { detail::fluid()->delete_fluid_synth(s); }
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
    loaded_ = false;
    song_ = MidiSong{};
    row_ = -1;
    file_name_.clear();
    try {
      StringList path_file;
      path_file.LoadFromFile(midi_path_file_, kMidiPathFileLimits);
      if (path_file.Count() == 0) return;
      file_name_ = path_file[0];
      song_ = read_midi_song(read_regular_file(file_name_, kMaxMidiFileBytes));
      loaded_ = make_synthesizer();
    } catch (const std::exception&) {
      song_ = MidiSong{};
    }
  }

  std::string Executed() override { return loaded_ ? kMidiLoadedText : kMidiErrorText; }
  int32_t GetLength() override { return static_cast<int32_t>(std::lround(song_.length_ms)); }
  std::string MidiFileName() override { return file_name_; }

  void PlayMidiFile() override {
    if (!loaded_) return;
    if (thread_.joinable() && !finished_) {
      if (paused_) {
        paused_ = false;
        if (stream_) stream_->resume();
        wake_.notify_all();
      }
      return;
    }
    stop_thread();
    try {
      if (!stream_)
        stream_ = audio::sound_system().open_playback(audio::kDefaultPcm, {audio::SampleFormat::S16, 2, kRate},
                                                      kPeriodFrames);
      else
        stream_->drop();
    } catch (const std::exception&) {
      finished_ = true;
      return;
    }
    fluid_->fluid_synth_system_reset(synth_.get());
    rendered_frames_ = 0;
    finished_ = false;
    paused_ = false;
    stop_ = false;
    thread_ = std::jthread([this] { render(); });
  }

  void PauseMidiFile() override {
    if (!thread_.joinable() || finished_ || paused_) return;
    paused_ = true;
    if (stream_) stream_->pause();
  }

  void StopMidiFile() override {
    stop_thread();
    if (stream_) stream_->drop();
    if (synth_) fluid_->fluid_synth_system_reset(synth_.get());
    rendered_frames_ = 0;
    finished_ = false;
  }

  int32_t MPosition() override {
    if (finished_) return MPositionMax();
    if (!stream_ || !thread_.joinable()) return 0;
    const int64_t played = static_cast<int64_t>(rendered_frames_.load()) - stream_->queued_frames();
    const double ms = std::max<int64_t>(played, 0) * 1000.0 / kRate;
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
  bool synthesizer_available() {
    if (!available_) available_ = library_found(detail::kFluidSynthSoname) && readable_file(sound_font_);
    return *available_;
  }

  // The synthesizer with the sound font, made at the first song and kept; false when the library, the
  // synthesizer or the font cannot be had.
  bool make_synthesizer() {
    if (synth_) return true;
    fluid_ = detail::fluid();
    if (fluid_ == nullptr) return false;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_->fluid_set_log_function(level, quiet_log, nullptr);
    settings_.reset(fluid_->new_fluid_settings());
    if (!settings_) return false;
    fluid_->fluid_settings_setnum(settings_.get(), "synth.sample-rate", kRate);
    fluid_->fluid_settings_getnum_default(settings_.get(), "synth.gain", &default_gain_);
    synth_.reset(fluid_->new_fluid_synth(settings_.get()));
    if (synth_ && fluid_->fluid_synth_sfload(synth_.get(), sound_font_.c_str(), 1) == FLUID_FAILED) synth_.reset();
    if (!synth_) return false;
    apply_volume();
    return true;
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

  // The library's thread: events, rendering, writing, then the played-out end.
  void render() {
    std::vector<int16_t> block(kBlockFrames * 2);
    std::size_t next_event = 0;
    uint32_t offset = kBlockFrames;  // frames of `block` already written
    try {
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop_ || !paused_; });
          if (stop_) return;
          if (paused_) continue;
        }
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
        if (offset == kBlockFrames) rendered_frames_ += kBlockFrames;
      }
      stream_->drain();
    } catch (const std::exception&) {
      // A failing device ends the song; the window sees its end.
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
  std::mutex mutex_;                               // guards stop_ and paused_ for the waits
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<bool> paused_{false};
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> rendered_frames_{0};
  std::jthread thread_;  // last: joined before the members it uses go
};

}  // namespace

std::unique_ptr<MidiLibrary> make_fluid_midi_library(std::string midi_path_file, std::string sound_font) {
  return std::make_unique<FluidMidiLibrary>(std::move(midi_path_file), std::move(sound_font));
}

}  // namespace sorvin::midi
