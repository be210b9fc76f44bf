// The ALSA layer through the test script's private sound server: lists, bit-exact playback captured from
// the "play" sink's monitor, volume, and capture of a tone played into the "rec" sink.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/audio/alsa_sound_system.h"
#include "support/sound_server.h"

namespace sorvin::audio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sorvin::testing::Child;
using sorvin::testing::PlayMonitorCapture;

// Distinct, never-silent stereo samples.
std::vector<int16_t> pattern(std::size_t frames) {
  // Interleaved stereo, two samples per frame.
  std::vector<int16_t> data(frames * 2);
  uint32_t state = 12345;
  for (auto& s : data) {
    state = state * 1664525u + 1013904223u;
    // The fixed seed gives the same pattern on every run; OR-ing 0x0101 keeps every sample
    // non-zero, so silence can never match it.
    s = static_cast<int16_t>((state >> 16) | 0x0101);
  }
  return data;
}

// Where `wanted` starts in `captured`, or npos.
std::size_t find_start(const std::vector<int16_t>& captured, const std::vector<int16_t>& wanted,
                       double gain) {
  auto scaled = [gain](int16_t s) { return static_cast<int16_t>(std::nearbyint(s * gain)); };
  // Steps by 2 so a match starts only on a frame boundary, and compares the first 8 samples (4
  // frames).
  for (std::size_t i = 0; i + 8 <= captured.size(); i += 2) {
    bool match = true;
    // One step of tolerance covers the rounding of volume scaling.
    for (std::size_t k = 0; k < 8 && match; ++k) match = std::abs(captured[i + k] - scaled(wanted[k])) <= 1;
    if (match) return i;
  }
  // Uses std::string::npos as the "not found" value; callers compare against the same value.
  return std::string::npos;
}

class AlsaSound : public ::testing::Test {
 protected:
  void SetUp() override {
    SORVIN_REQUIRE_SOUND_SERVER();
    // The process id keeps parallel runs from sharing a folder.
    dir_ = fs::temp_directory_path() / ("sorvin-alsa-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // dir_ stays empty when SetUp ends before setting it, so nothing is removed in that case.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Plays one second of the pattern at the volume and returns what play.monitor heard.
  std::vector<int16_t> play_and_capture(int32_t volume, const std::vector<int16_t>& data) {
    PlayMonitorCapture recorder(dir_ / "capture.raw");
    // 4410 frames is a tenth of a second at 44100 Hz.
    auto out = sound_.open_playback("default", PcmFormat{SampleFormat::S16, 2, 44100}, 4410);
    out->set_volume(volume);
    // Frames are stereo pairs, so the frame count is half the sample count.
    EXPECT_EQ(out->write(data.data(), static_cast<uint32_t>(data.size() / 2)), data.size() / 2);
    out->drain();
    EXPECT_EQ(out->underruns(), 0u);
    // Gives the monitor time to capture the tail before the samples are taken.
    std::this_thread::sleep_for(300ms);
    return recorder.samples();
  }

  AlsaSoundSystem sound_;
  fs::path dir_;
};

TEST_F(AlsaSound, ListsStartWithDefaultAndNeverNull) {
  for (const auto& list : {sound_.playback_devices(), sound_.capture_devices()}) {
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].pcm, "default");
    for (const auto& device : list) {
      EXPECT_NE(device.pcm, "null");
      EXPECT_LE(device.name.size(), 127u * 4);
      EXPECT_EQ(device.name.find('\n'), std::string::npos);
    }
  }
  EXPECT_TRUE(sound_.default_playback_available());
  EXPECT_FALSE(sound_.library_version().empty());
}

TEST_F(AlsaSound, PlaybackIsWholeContiguousAndBitExact) {
  const auto data = pattern(44100);
  const auto captured = play_and_capture(kVolumeFull, data);
  const std::size_t start = find_start(captured, data, 1.0);
  ASSERT_NE(start, std::string::npos) << "pattern not heard in " << captured.size() << " samples";
  // After the start there must be room for the whole pattern, so the comparison below stays inside
  // the capture.
  ASSERT_GE(captured.size() - start, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), captured.begin() + static_cast<std::ptrdiff_t>(start)));
}

TEST_F(AlsaSound, VolumeScalesWithinOneStep) {
  const auto data = pattern(22050);
  // -600 hundredths of a decibel is -6 dB, a factor of 10^(-600/2000), about 0.501.
  const double gain = std::pow(10.0, -0.3);
  const auto captured = play_and_capture(-600, data);
  const std::size_t start = find_start(captured, data, gain);
  ASSERT_NE(start, std::string::npos);
  ASSERT_GE(captured.size() - start, data.size());
  int worst = 0;
  for (std::size_t i = 0; i < data.size(); ++i)
    worst = std::max(worst, static_cast<int>(std::abs(captured[start + i] - data[i] * gain) + 0.5));
  EXPECT_LE(worst, 1);
}

TEST_F(AlsaSound, CaptureRecordsATonePlayedIntoRec) {
  const fs::path tone = dir_ / "tone.wav";
  // Makes a 3-second, 1000 Hz sine at half amplitude, mono, 16-bit.
  Child make({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", tone.string(), "synth", "3", "sine", "1000",
              "vol", "0.5"});
  ASSERT_EQ(make.wait_exit(), 0);
  auto in = sound_.open_capture("default", PcmFormat{SampleFormat::S16, 1, 44100}, 1024);
  in->start();
  Child player({"paplay", "--device=rec", tone.string()});
  std::this_thread::sleep_for(700ms);
  // Skip what was captured before the tone, then take half a second.
  std::vector<int16_t> samples(22050);
  // The first read only empties what came in before the tone; stop and start then begin a fresh
  // read of 22050 frames, half a second.
  in->read(samples.data(), static_cast<uint32_t>(samples.size()));
  in->stop();
  in->start();
  in->read(samples.data(), static_cast<uint32_t>(samples.size()));
  // The strongest frequency between 100 Hz and 5 kHz, in 10 Hz steps.
  double best = 0;
  int best_hz = 0;
  // Half a second spans a whole number of cycles at every 10 Hz step (500 at 1000 Hz), so leakage
  // into neighbouring steps stays small.
  for (int hz = 100; hz <= 5000; hz += 10) {
    double re = 0, im = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
      const double phase = 2 * M_PI * hz * static_cast<double>(n) / 44100.0;
      re += samples[n] * std::cos(phase);
      im += samples[n] * std::sin(phase);
    }
    if (re * re + im * im > best) {
      best = re * re + im * im;
      best_hz = hz;
    }
  }
  EXPECT_EQ(best_hz, 1000);
  // For a sine of amplitude A over N samples the sum has magnitude about A·N/2, so this ratio is
  // about A/2.
  EXPECT_GT(std::sqrt(best) / samples.size(), 1000.0);  // amplitude well above noise (half scale ~ 8000)
}

}  // namespace
}  // namespace sorvin::audio
