// sorvin-audio through the test script's private sound server: the device lines, and a virtual-drive track
// played by play-cd heard whole, contiguous and bit-exact (or scaled by the volume) on play.monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/sound_server.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ToolRun = sorvin::testing::ShellRun;
using sorvin::testing::run_shell;

// Each test gets a virtual drive under a fresh temporary root whose disc has two audio tracks, and
// the drive letter that sorvin-drive reports for it; audio() runs sorvin-audio with that drive
// folder in its environment. Without the test script's sound server, SetUp skips the test.
class AudioTool : public ::testing::Test {
 protected:
  void SetUp() override {
    SORVIN_REQUIRE_SOUND_SERVER();
    std::random_device random;
    // A random suffix keeps runs that share the temporary folder from sharing a drive.
    root_ = fs::temp_directory_path() / ("sorvin-audio-tool-" + std::to_string(random()));
    const fs::path drive = root_ / "drives" / "cd";
    fs::create_directories(drive);
    // Track 1: 2 s (150 sectors) of distinct, never-silent samples; track 2: 0.4 s.
    uint32_t state = 987654321;
    // 150 sectors of 588 stereo frames (2352 bytes / 4) are 150 * 588 * 2 = 176,400 samples, which
    // is 2 s at 75 sectors a second.
    track_.resize(150 * 588 * 2);
    for (auto& s : track_) {
      state = state * 1664525u + 1013904223u;
      // A fixed-seed linear congruential step; OR-ing 0x0101 sets a bit in each byte, so no sample
      // is ever zero and silence can never be taken for the track.
      s = static_cast<int16_t>((state >> 16) | 0x0101);
    }
    std::string bin(reinterpret_cast<const char*>(track_.data()), track_.size() * 2);
    // Track 2 is 30 filler sectors (0.4 s). The cue's INDEX 00:02:00 is sector 150, exactly where
    // track 1's samples end.
    bin.append(30 * 2352, '\x11');
    std::ofstream(drive / "disc.bin", std::ios::binary) << bin;
    std::ofstream(drive / "disc.cue", std::ios::binary)
        << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n";
    // Put before every sorvin-drive and sorvin-audio command line, so both see only this test's
    // drive.
    env_ = "SORVIN_VIRTUAL_DRIVES='" + (root_ / "drives").string() + "' ";
    const ToolRun list = run_shell(env_ + SORVIN_BINARY_DIR "/tools/sorvin-drive/sorvin-drive list");
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" virtual") != std::string::npos) letter_ = line.substr(line.find(' ') + 1, 1);
    ASSERT_FALSE(letter_.empty()) << list.out;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  ToolRun audio(const std::string& args) {
    return run_shell(env_ + SORVIN_BINARY_DIR "/tools/sorvin-audio/sorvin-audio " + args + " 2>&1");
  }

  // Plays track 1 and returns what play.monitor heard, and the tool's run.
  std::vector<int16_t> play_track(const std::string& options, ToolRun& tool) {
    const fs::path file = root_ / "capture.raw";
    sorvin::testing::PlayMonitorCapture recorder(file);
    tool = audio("play-cd '" + letter_ + ":\\Track01.cda' " + options);
    // Lets the last frames reach play.monitor before samples() stops the recorder.
    std::this_thread::sleep_for(300ms);
    return recorder.samples();
  }

  // Where the track starts in the capture (matching eight samples within `tolerance`), or npos.
  std::size_t find_start(const std::vector<int16_t>& captured, double gain) const {
    // Stepping by two keeps the match on frame boundaries, so the first sample compared is always
    // a left-channel one.
    for (std::size_t i = 0; i + 8 <= captured.size(); i += 2) {
      bool match = true;
      for (std::size_t k = 0; k < 8 && match; ++k)
        match = std::abs(captured[i + k] - track_[k] * gain) <= 1.0;
      if (match) return i;
    }
    return std::string::npos;
  }

  fs::path root_;
  std::string env_;
  std::string letter_;
  std::vector<int16_t> track_;
};

TEST_F(AudioTool, DevicesListsEachKindFromZero) {
  const ToolRun tool = audio("devices");
  ASSERT_EQ(tool.status, 0) << tool.out;
  // rfind at position 0 only matches at the start, so the play list must be the first line.
  EXPECT_EQ(tool.out.rfind("play 0 ", 0), 0u) << tool.out;
  EXPECT_NE(tool.out.find("\nds 0 Default sound device\n"), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("\nrecord 0 "), std::string::npos) << tool.out;
  EXPECT_NE(tool.out.find("\nmidi 0 General MIDI synthesizer\n"), std::string::npos) << tool.out;
}

// The karaoke song of the mido table, played: the rows, and each sung count near mido's time for it.
TEST_F(AudioTool, MidiPrintsLengthRowsAndSungPositions) {
  const fs::path table = root_ / "midi";
  // The Python script writes the .mid files and their .expect lines into `table`; the test fails
  // if it does not exit with 0.
  ASSERT_EQ(std::system(("/usr/bin/python3 '" SORVIN_SOURCE_DIR "/tests/platform/midi/make_midi_table.py' '" +
                         table.string() + "'").c_str()), 0);
  std::ifstream expect_file(table / "kar_text_syllables.expect");
  std::vector<std::string> rows;
  std::vector<std::pair<int, int>> sung;
  int length_ms = 0;
  for (std::string line; std::getline(expect_file, line);) {
    if (line.rfind("length_ms=", 0) == 0) length_ms = std::stoi(line.substr(10));
    if (line.rfind("row=", 0) == 0) rows.push_back(line);
    if (line.rfind("sung=", 0) == 0)
      sung.emplace_back(std::stoi(line.substr(5)), std::stoi(line.substr(line.find("at=") + 3)));
  }
  const ToolRun tool = audio("midi '" + (table / "kar_text_syllables.mid").string() + "'");
  ASSERT_EQ(tool.status, 0) << tool.out;
  std::istringstream lines(tool.out);
  std::vector<std::string> got_rows;
  std::vector<std::pair<int, int>> got_sung;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("length=", 0) == 0) {
      EXPECT_EQ(line, "length=00:05");
    } else if (line.rfind("length_ms=", 0) == 0) {
      EXPECT_NEAR(std::stoi(line.substr(10)), length_ms, 5);
    }
    if (line.rfind("row=", 0) == 0) got_rows.push_back(line);
    if (line.rfind("sung=", 0) == 0)
      got_sung.emplace_back(std::stoi(line.substr(5)), std::stoi(line.substr(line.find("at=") + 3)));
  }
  EXPECT_EQ(got_rows, rows);
  ASSERT_EQ(got_sung.size(), sung.size()) << tool.out;
  for (std::size_t i = 0; i < sung.size(); ++i) {
    EXPECT_EQ(got_sung[i].first, sung[i].first);
    // Polled every 10 ms, and seen once the sound device has played up to the syllable.
    EXPECT_GE(got_sung[i].second, sung[i].second - 5);
    EXPECT_LE(got_sung[i].second, sung[i].second + 80);
  }
  const ToolRun corrupt = audio("midi '" + (table / "truncated_track.corrupt").string() + "' --no-play");
  EXPECT_EQ(corrupt.status, 1);
  EXPECT_NE(corrupt.out.find("Unknown midi file error.\nThe file \"" + (table / "truncated_track.corrupt").string() +
                             "\" cannot be played: the chunk at byte 14 is cut short"),
            std::string::npos)
      << corrupt.out;
}

TEST_F(AudioTool, PlayCdIsWholeContiguousAndBitExact) {
  ToolRun tool;
  const auto captured = play_track("", tool);
  ASSERT_EQ(tool.status, 0) << tool.out;
  EXPECT_NE(tool.out.find("underruns=0\n"), std::string::npos) << tool.out;
  // With no --latency option the tool is expected to report 600.
  EXPECT_NE(tool.out.find("latency=600\n"), std::string::npos) << tool.out;
  const std::size_t start = find_start(captured, 1.0);
  ASSERT_NE(start, std::string::npos) << "track not heard in " << captured.size() << " samples";
  ASSERT_GE(captured.size() - start, track_.size());
  // Every sample of track 1 must come out unchanged and in order from its start, so a dropped or
  // repeated frame fails.
  EXPECT_TRUE(std::equal(track_.begin(), track_.end(), captured.begin() + static_cast<std::ptrdiff_t>(start)));
}

TEST_F(AudioTool, PlayCdVolumeScalesWithinOneStep) {
  ToolRun tool;
  // The gain expected for --volume -600: 10^(-600/2000) = 10^-0.3 ≈ 0.501, i.e. -6 dB of
  // amplitude.
  const double gain = std::pow(10.0, -0.3);
  const auto captured = play_track("--volume -600 --latency 400", tool);
  ASSERT_EQ(tool.status, 0) << tool.out;
  const std::size_t start = find_start(captured, gain);
  ASSERT_NE(start, std::string::npos);
  ASSERT_GE(captured.size() - start, track_.size());
  double worst = 0;
  for (std::size_t i = 0; i < track_.size(); ++i)
    worst = std::max(worst, std::abs(captured[start + i] - track_[i] * gain));
  // Within one step: each sample may differ by at most 1 from the track scaled by the expected
  // gain.
  EXPECT_LE(worst, 1.0);
}

TEST_F(AudioTool, PlayCdErrorsGiveTheMessageAndStatusOne) {
  // The disc has only two tracks, so track 7 is out of range.
  ToolRun tool = audio("play-cd '" + letter_ + ":\\Track07.cda'");
  EXPECT_EQ(tool.status, 1);
  EXPECT_NE(tool.out.find("Track out of range."), std::string::npos) << tool.out;
  // Track 2 exists, so only the device number 99 can cause this error.
  tool = audio("play-cd '" + letter_ + ":\\Track02.cda' --device 99");
  EXPECT_EQ(tool.status, 1);
  EXPECT_NE(tool.out.find("Invalid device number"), std::string::npos) << tool.out;
}

}  // namespace
