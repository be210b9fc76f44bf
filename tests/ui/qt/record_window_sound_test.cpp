// Recording in the real window under Xvfb, driven by keys only (xdotool), on the test sound server:
// paplay feeds a 1 kHz tone to the "rec" sink, whose monitor is the default source. The menu bar
// (Alt, arrows, Enter) reaches RecordFile, the target is typed into the record dialog, Ctrl+P starts
// the armed recording on the empty playlist and Ctrl+S stops it; Esc, SIGTERM and SIGINT during a recording
// take the orderly path. Each file is checked by sox/soxi, flac and the tone checker (numpy).
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "real_window.h"
#include "support/command_output.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace sorvin::ui::testing;
using sorvin::testing::capture_output;
using sorvin::testing::sound_check;
using Clock = std::chrono::steady_clock;

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// A finished WAV file: the RIFF size is the file's size less 8, and the chunks, a non-empty data chunk
// among them, end exactly at the file's end.
bool wav_sizes_valid(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  if (le32(bytes, 4) != bytes.size() - 8) return false;
  std::size_t at = 12;
  bool data = false;
  while (at + 8 <= bytes.size()) {
    const std::uint64_t size = le32(bytes, at + 4);
    data = data || (bytes.compare(at, 4, "data") == 0 && size > 0);
    at += 8 + size + (size & 1);
  }
  return data && at == bytes.size();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class RecordWindow : public RealWindowTest {
 public:
  void SetUp() override {
    RealWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!on_path("paplay") || !on_path("flac")) GTEST_SKIP() << "paplay or flac missing";
    const fs::path tone = root_ / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + tone.string() + "' synth 90 sine 1000 gain -6").c_str()), 0);
    tone_ = spawn({"paplay", "--device=rec", tone.string()}, {});
    ASSERT_GT(tone_, 0);
  }
  void TearDown() override {
    if (tone_ > 0) {
      ::kill(tone_, SIGTERM);
      ::waitpid(tone_, nullptr, 0);
    }
    RealWindowTest::TearDown();
  }

  // File > RecordFile, the target typed into the record dialog; `filter_downs` steps the dialog's file
  // type from the settings' format (Tab from the name to the type box, then Down).
  void arm(const fs::path& target, int filter_downs = 0) {
    file_menu(5);
    ASSERT_TRUE(wait_window("^Save As", true)) << "no record dialog";
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(xdo("type --delay 20 '" + target.string() + "'"), 0);
    if (filter_downs > 0) {
      std::string downs = "Down";
      for (int i = 1; i < filter_downs; ++i) downs += " Down";
      keys("Tab");
      keys(downs);
    }
    keys("Return");
    ASSERT_TRUE(wait_window("^Save As", false)) << "the record dialog stayed";
  }
  // Ctrl+P on the empty playlist starts the armed recording; returns when `written` shows it runs.
  void play(const fs::path& written, Clock::time_point& start) {
    start = Clock::now();
    ASSERT_EQ(xdo("key ctrl+p"), 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(written); }, 30s)) << "the recording did not start";
  }
  // A recording of the tone at `rate` and `bits`, as long as the time between the keys that started and
  // ended it: the capture starts a little after Ctrl+P (the start sequence's waits) and ends a little
  // after the closing key. The checks: soxi and the tone checker (numpy).
  void expect_recording(const fs::path& wav, const std::string& rate, const std::string& bits, double elapsed) {
    const auto tone = sound_check("tone '" + wav.string() + "'");
    EXPECT_EQ(capture_output("soxi -r '" + wav.string() + "'"), rate);
    EXPECT_EQ(capture_output("soxi -b '" + wav.string() + "'"), bits);
    ASSERT_TRUE(tone.count("freq")) << "no tone found";
    EXPECT_NEAR(std::atof(tone.at("freq").c_str()), 1000.0, 2.0);
    const double length = std::atof(capture_output("soxi -D '" + wav.string() + "'").c_str());
    EXPECT_GT(length, elapsed - 1.0);
    EXPECT_LT(length, elapsed + 0.5);
    EXPECT_NEAR(std::atof(tone.at("frames").c_str()) / std::atof(rate.c_str()), length, 0.1)
        << "the tone does not fill the recording";
  }
  bool leftovers_in(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == "Sorvin4Record.wav" || name.rfind(".sorvin-part", 0) == 0) return true;
    }
    return false;
  }

  pid_t tone_ = -1;
};

TEST_F(RecordWindow, ARecordingToWavByKeysKeepsTheChosenRateAndBits) {
  write_settings(0, 2, 2);  // WAV, 48,000 Hz, 24 bits
  ASSERT_NO_FATAL_FAILURE(launch());
  const fs::path target = root_ / "m/take.wav";
  ASSERT_NO_FATAL_FAILURE(arm(target));
  Clock::time_point start;
  ASSERT_NO_FATAL_FAILURE(play(target, start));
  std::this_thread::sleep_for(3s);
  ASSERT_EQ(xdo("key ctrl+s"), 0);
  const double elapsed = seconds(Clock::now() - start);
  ASSERT_TRUE(eventually([&] { return wav_sizes_valid(target); }, 30s)) << "the WAV was not finished";

  expect_recording(target, "48000", "24", elapsed);
  EXPECT_FALSE(leftovers_in(temp_folder()));

  keys("ctrl+q");
  EXPECT_EQ(wait_for_exit(30s), 0);
}

TEST_F(RecordWindow, EscDuringARecordingClosesAndConvertsInOrder) {
  struct Case {
    const char* name;
    int settings_format;
    int filter_downs;     // the record dialog's file type, stepped by keys
    const char* target;   // the name typed, and the file that must come out
    int rip_format;       // the rip format the settings hold after the close
  };
  const Case cases[] = {
      {"wav", 0, 0, "esc.wav", 0},
      {"flac chosen in the dialog", 0, 3, "esc.flac", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.settings_format);
    ASSERT_NO_FATAL_FAILURE(launch());
    const fs::path target = root_ / "m" / c.target;
    const bool converted = target.extension() != ".wav";
    ASSERT_NO_FATAL_FAILURE(arm(target, c.filter_downs));
    // A converted target records into the temporary WAV first.
    Clock::time_point start;
    ASSERT_NO_FATAL_FAILURE(play(converted ? temp_folder() / "Sorvin4Record.wav" : target, start));
    std::this_thread::sleep_for(2s);
    fs::remove(settings());  // the orderly close writes it again; an immediate end would not
    ASSERT_EQ(xdo("key Escape"), 0);
    const double elapsed = seconds(Clock::now() - start);
    ASSERT_EQ(wait_for_exit(60s), 0) << program_log();

    ASSERT_TRUE(fs::exists(settings())) << "the close was not the orderly one";
    std::ifstream saved(settings());
    std::string line;
    for (int i = 0; i <= 8; ++i) std::getline(saved, line);
    EXPECT_EQ(std::atoi(line.c_str()), c.rip_format) << "the record dialog's format is not the rip format";
    ASSERT_TRUE(fs::exists(target));
    fs::path wav_file = target;
    if (converted) {
      EXPECT_EQ(std::system(("flac -t -s '" + target.string() + "'").c_str()), 0);
      wav_file = root_ / "decoded.wav";
      ASSERT_EQ(std::system(("flac -d -s -f -o '" + wav_file.string() + "' '" + target.string() + "'").c_str()), 0);
    } else {
      EXPECT_TRUE(wav_sizes_valid(target));
    }
    expect_recording(wav_file, "44100", "16", elapsed);
    EXPECT_FALSE(leftovers_in(temp_folder())) << "the temporary recording was left";
    EXPECT_FALSE(leftovers_in(target.parent_path()));
    fs::remove(target);
    fs::remove(root_ / "decoded.wav");
  }
}

// SIGTERM (a logout, `kill`) and SIGINT (Ctrl+C) during a FLAC recording close the window as Quit does: the
// recording is converted into its finished file, the settings are written, nothing is left behind, and the
// program ends by the signal (a shell sees 128 + its number).
TEST_F(RecordWindow, SigtermAndSigintDuringAFlacRecordingFinishTheFile) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    write_settings(0);
    ASSERT_NO_FATAL_FAILURE(launch());
    const fs::path target = root_ / "m" / "signal.flac";
    ASSERT_NO_FATAL_FAILURE(arm(target, 3));  // FLAC, chosen in the record dialog
    Clock::time_point start;
    ASSERT_NO_FATAL_FAILURE(play(temp_folder() / "Sorvin4Record.wav", start));
    std::this_thread::sleep_for(2s);
    fs::remove(settings());  // the orderly close writes it again; an immediate end would not
    ASSERT_EQ(::kill(app_, signal), 0);
    const double elapsed = seconds(Clock::now() - start);
    ASSERT_EQ(wait_for_exit(60s), 128 + signal) << program_log();

    EXPECT_TRUE(fs::exists(settings())) << "the close was not the orderly one";
    ASSERT_TRUE(fs::exists(target)) << program_log();
    EXPECT_EQ(std::system(("flac -t -s '" + target.string() + "'").c_str()), 0);
    const fs::path wav_file = root_ / "decoded.wav";
    ASSERT_EQ(std::system(("flac -d -s -f -o '" + wav_file.string() + "' '" + target.string() + "'").c_str()), 0);
    expect_recording(wav_file, "44100", "16", elapsed);
    EXPECT_FALSE(leftovers_in(temp_folder())) << "the temporary recording was left";
    EXPECT_FALSE(leftovers_in(target.parent_path()));
    fs::remove(target);
    fs::remove(wav_file);
  }
}

}  // namespace
