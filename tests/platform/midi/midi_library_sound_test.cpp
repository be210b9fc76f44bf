// The MIDI library through the test script's private sound server, heard on the "play" sink's monitor:
// a song sounds within a second, a pause is silence, and volume step 10 is 6 dB below step 20.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "midi_test_song.h"
#include "platform/audio/sound_system.h"
#include "platform/midi/midi_library.h"
#include "support/sound_server.h"

namespace sorvin::midi {
namespace {

namespace fs = std::filesystem;

class MidiSound : public ::testing::Test {
 protected:
  void SetUp() override {
    SORVIN_REQUIRE_SOUND_SERVER();
    // Capture what "play" plays: ALSA's default source follows PulseAudio's PULSE_SOURCE.
    setenv("PULSE_SOURCE", "play.monitor", 1);
    dir_ = fs::temp_directory_path() / ("sorvin-midi-sound-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_file_ = (dir_ / "SorvinM4MidiFile.txt").string();
    std::ofstream(dir_ / "organ.mid", std::ios::binary) << test::organ_chord(16);
    std::ofstream(path_file_, std::ios::binary) << (dir_ / "organ.mid").string() << "\r\n";
    capture_ = audio::sound_system().open_capture("default", {audio::SampleFormat::S16, 2, 44100}, 1024);
  }
  void TearDown() override {
    capture_.reset();
    unsetenv("PULSE_SOURCE");
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  // Root mean square of the next `ms` captured, in full-scale units.
  double rms(int ms) {
    std::vector<int16_t> samples(static_cast<std::size_t>(44100 * ms / 1000) * 2);
    capture_->read(samples.data(), static_cast<uint32_t>(samples.size() / 2));
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return std::sqrt(sum / samples.size()) / 32768.0;
  }
  double max_rms_within(int ms) {
    double loudest = 0;
    for (int t = 0; t < ms; t += 100) loudest = std::max(loudest, rms(100));
    return loudest;
  }

  fs::path dir_;
  std::string path_file_;
  std::unique_ptr<audio::CaptureStream> capture_;
};

TEST_F(MidiSound, SoundsPausesAndStepsTheVolume) {
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  ASSERT_EQ(library->GetNumDevs(), 0);
  library->LoadMidiFile();
  ASSERT_EQ(library->Executed(), "Yes");
  capture_->start();
  EXPECT_LT(rms(300), 1e-4);  // silence before
  library->PlayMidiFile();
  // Heard within a second (two on a loaded machine: the bound, not the expectation).
  ASSERT_GT(max_rms_within(2000), 0.01) << "position " << library->MPosition() << " of " << library->MPositionMax();
  rms(500);  // the organ has reached its steady level
  const double full = rms(500);
  for (int i = 0; i < 10; ++i) library->DecreaseVol();
  EXPECT_EQ(library->GetMPlayVol(), 10);
  rms(300);  // what was rendered before the change has played
  const double half = rms(500);
  EXPECT_NEAR(20 * std::log10(half / full), -6.02, 1.0);
  EXPECT_GT(library->MPosition(), 1500);

  library->PauseMidiFile();
  const int32_t paused_at = library->MPosition();
  rms(300);
  EXPECT_LT(rms(500), 1e-4);
  EXPECT_NEAR(library->MPosition(), paused_at, 50);
  library->PlayMidiFile();
  EXPECT_GT(max_rms_within(1000), 0.005);
  EXPECT_GT(library->MPosition(), paused_at);
  library->StopMidiFile();
  EXPECT_EQ(library->MPosition(), 0);
  library->DestroyForm();
}

}  // namespace
}  // namespace sorvin::midi
