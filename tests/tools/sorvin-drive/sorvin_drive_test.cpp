// sorvin-drive from outside: the lists the program's components give for virtual drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "audio/cd/cd_player.h"
#include "burner/engine/disc_burner.h"
#include "platform/drives/drive_registry.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

using ToolRun = sorvin::testing::ShellRun;
using sorvin::testing::run_shell;

// The drive folder is single-quoted into the environment variable, and stderr is merged so that
// error lines appear in `out`.
ToolRun run(const std::string& args, const fs::path& drives) {
  return run_shell("SORVIN_VIRTUAL_DRIVES='" + drives.string() + "' " SORVIN_BINARY_DIR
                   "/tools/sorvin-drive/sorvin-drive " + args + " 2>&1");
}

class DriveTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    // A random suffix keeps separate runs from sharing one folder.
    root_ = fs::temp_directory_path() / ("sorvin-drive-tool-" + std::to_string(random()));
    fs::create_directories(root_ / "drives" / "a-blank");
    // The medium file gives the contents of the first drive's tray, as expected by the info test.
    std::ofstream(root_ / "drives" / "a-blank" / "medium") << "mtCDR\n";
    const auto cd = root_ / "drives" / "b-audio";
    fs::create_directories(cd);
    // Two audio tracks of 75 and 30 sectors, made from sox sine tones.
    std::string bin;
    // At 44100 Hz, stereo, 16 bits: 1 s is 176400 bytes (75 sectors of 2352), and 0.4 s is 70560
    // bytes (30 sectors).
    for (const char* seconds : {"1", "0.4"}) {
      const auto raw = root_ / "t.raw";
      const std::string command = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L '" + raw.string() +
                                  "' synth " + seconds + " sine 440 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
      std::ifstream in(raw, std::ios::binary);
      std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The length is rounded up to whole 2352-byte sectors with zero bytes; these two lengths are
      // already exact multiples.
      data.resize((data.size() + 2351) / 2352 * 2352, '\0');
      bin += data;
    }
    std::ofstream(cd / "disc.bin", std::ios::binary) << bin;
    // The second track starts at 00:01:00, one second of 75 frames, which is sector 75, right
    // after the first track.
    std::ofstream(cd / "disc.cue") << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                      "TRACK 02 AUDIO\nINDEX 01 00:01:00\n";
    // The third drive has an empty folder; the `none` folder holds no drives at all.
    fs::create_directories(root_ / "drives" / "c-empty");
    fs::create_directories(root_ / "none");
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps cleanup from throwing if removal fails.
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

TEST_F(DriveTool, ListsTheDrivesInRegistryOrder) {
  const ToolRun r = run("list", root_ / "drives");
  ASSERT_EQ(r.status, 0) << r.out;
  // The expected letters D, E and F follow the folders' a-, b- and c- prefixes.
  EXPECT_EQ(r.out,
            "0 D virtual 0:0:0,D: SORVIN Virtual Recorder 1.00 \n"
            "1 E virtual 1:0:0,E: SORVIN Virtual Recorder 1.00 \n"
            "2 F virtual 2:0:0,F: SORVIN Virtual Recorder 1.00 \n");
  EXPECT_EQ(run("list", root_ / "none").out, "") << "no drives, nothing listed, nothing fails";
}

TEST_F(DriveTool, InfoOfABlankCdRAndOfAnEmptyTray) {
  const ToolRun blank = run("info 0", root_ / "drives");
  ASSERT_EQ(blank.status, 0) << blank.out;
  // These are exact lines of the blank disc's report, each ending in a newline.
  for (const char* line : {"medium=mtCDR\n", "sessions=0\n", "writable=1\n", "erasable=0\n", "free_blocks=359846\n",
                           "can.WRITE_CDR=1\n", "can.DC_TEST_WRITE=1\n"})
    EXPECT_NE(blank.out.find(line), std::string::npos) << line << blank.out;
  const ToolRun empty = run("info 2", root_ / "drives");
  EXPECT_NE(empty.out.find("medium=mtUNKNOWN\n"), std::string::npos) << empty.out;
  EXPECT_NE(empty.out.find("writable=0\n"), std::string::npos) << empty.out;
}

TEST_F(DriveTool, TracksOfTheAudioDisc) {
  const ToolRun r = run("tracks 1", root_ / "drives");
  ASSERT_EQ(r.status, 0) << r.out;
  // Each line gives the track number, start sector, length in sectors and kind, matching the 75-
  // and 30-sector tracks made above.
  EXPECT_EQ(r.out, "1 0 75 audio\n2 75 30 audio\n");
  EXPECT_EQ(run("tracks 0", root_ / "drives").status, 1) << "a blank CD-R has no audio tracks";
}

TEST_F(DriveTool, SorvinPipeRipsACdTrackBitExact) {
  const std::string pipe = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";
  const auto out = root_ / "track2.wav";
  const std::string env = "SORVIN_VIRTUAL_DRIVES='" + (root_ / "drives").string() + "' ";
  // E: is the second listed drive, the one holding the audio image.
  ASSERT_EQ(std::system((env + "'" + pipe + "' convert 'E:\\Track02.cda' '" + out.string() + "'").c_str()), 0);
  // The WAV's samples are exactly sectors 75 .. 104 of the image.
  const auto raw = root_ / "track2.raw";
  ASSERT_EQ(std::system(("sox '" + out.string() + "' -t raw '" + raw.string() + "'").c_str()), 0);
  std::ifstream ripped(raw, std::ios::binary), image(root_ / "drives" / "b-audio" / "disc.bin", std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(ripped)), std::istreambuf_iterator<char>());
  const std::string bin((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
  // sox strips the WAV header, so the rip must equal the image's bytes from sector 75 to the end,
  // with nothing added or dropped.
  EXPECT_TRUE(got == bin.substr(75 * 2352)) << got.size();

  const ToolRun info = run_shell(env + "'" + pipe + "' info 'E:\\Track01.cda'");
  // Track 1 has 75 sectors of 588 stereo frames each, which is 44100 samples.
  EXPECT_NE(info.out.find("samples=44100\n"), std::string::npos) << info.out;
  EXPECT_NE(std::system((env + "'" + pipe + "' info 'E:\\Track03.cda' 2>/dev/null").c_str()), 0) << "no track 3";
  EXPECT_NE(std::system((env + "'" + pipe + "' info 'Q:\\Track01.cda' 2>/dev/null").c_str()), 0) << "no drive Q";
}

TEST_F(DriveTool, BadArgumentsGiveOneLineAndStatusOne) {
  for (const char* args : {"info 3", "info x", "tracks -1", "frobnicate", ""}) {
    const ToolRun r = run(args, root_ / "drives");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << args << ": " << r.out;
  }
}

TEST_F(DriveTool, CdComponentAndEngineListTheSameDrives) {
  // Only the last of the three folders has drives; the registry is put back to all `none` at the
  // end of the test.
  sorvin::drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
  sorvin::burner::TDiscBurner burner(nullptr);
  ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
  sorvin::TCDPlayer player;
  ASSERT_EQ(player.DrivesCount(), burner.DeviceCount());
  for (int i = 0; i < player.DrivesCount(); ++i)
    EXPECT_EQ(burner.GetDeviceName(static_cast<uint8_t>(i)).substr(6, 1), std::string(1, player.DriveLetter(i)));
  // Other tests in the same process then see no virtual drives.
  sorvin::drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "none"});
}

// A cue sheet as editors save it (byte order mark, lower-case keywords, CR LF, REM, CATALOG, PREGAP,
// POSTGAP, INDEX 00) is read by the one cue sheet reader on every path: the CD component's track list,
// the engine's view of the drive and ripping agree. A wrong sheet gets one message naming its line, and a
// data track is never offered as audio.
TEST_F(DriveTool, CueSheetsAsEditorsWriteThemAgreeOnEveryPath) {
  const auto cd = root_ / "drives" / "b-audio";
  const std::string pipe = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";
  const std::string env = "SORVIN_VIRTUAL_DRIVES='" + (root_ / "drives").string() + "' ";
  const auto pipe_run = [&](const std::string& args) {
    return run_shell(env + "'" + pipe + "' " + args + " 2>&1");
  };
  // The pregap, index 00 and postgap lines must not move the track starts or lengths, so the
  // results below match the plain sheet.
  std::ofstream(cd / "disc.cue", std::ios::binary)
      << "\xEF\xBB\xBFREM GENRE Rock\r\nCATALOG 0000000000000\r\nfile \"disc.bin\" binary\r\n  track 01 audio\r\n"
         "    pregap 00:02:00\r\n    index 01 00:00:00\r\n  track 02 audio\r\n    index 00 00:00:70\r\n"
         "    index 01 00:01:00\r\n    postgap 00:01:00\r\n";
  const ToolRun tracks = run("tracks 1", root_ / "drives");
  ASSERT_EQ(tracks.status, 0) << tracks.out;
  EXPECT_EQ(tracks.out, "1 0 75 audio\n2 75 30 audio\n");
  const ToolRun info = run("info 1", root_ / "drives");
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("medium=mtCDROM\nsessions=1\n"), std::string::npos) << info.out;
  const auto wav = root_ / "track2.wav";
  const ToolRun ripped = pipe_run("convert 'E:\\Track02.cda' '" + wav.string() + "'");
  ASSERT_EQ(ripped.status, 0) << ripped.out;
  // The file is a 44-byte WAV header plus exactly 30 sectors; the postgap adds no bytes.
  EXPECT_EQ(fs::file_size(wav), 44u + 30u * 2352u);

  // Really wrong: one message naming the file and line, whichever path reads the sheet.
  std::ofstream(cd / "disc.cue", std::ios::binary) << "REM fine\nTRACK 01 AUDIO\nFILE \"disc.bin\" BINARY\n";
  const std::string message = (cd / "disc.cue").string() + ": cue sheet line 2: TRACK before FILE";
  // The tool's tracks, the tool's info and the pipe's info must all give the same one-line
  // message.
  for (const ToolRun& r : {run("tracks 1", root_ / "drives"), run("info 1", root_ / "drives"),
                           pipe_run("info 'E:\\Track01.cda'")}) {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }

  // A data track first: listed as data, and neither read nor ripped as audio.
  std::ofstream(cd / "disc.cue", std::ios::binary)
      << "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n";
  // The first track is listed as data, with the same sectors as before.
  EXPECT_EQ(run("tracks 1", root_ / "drives").out, "1 0 75 data\n2 75 30 audio\n");
  for (const std::string& args : {std::string("info 'E:\\Track01.cda'"),
                                  "convert 'E:\\Track01.cda' '" + (root_ / "data.wav").string() + "'"}) {
    const ToolRun r = pipe_run(args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find("is a data track"), std::string::npos) << r.out;
  }
  // A failed rip of the data track must leave no output file.
  EXPECT_FALSE(fs::exists(root_ / "data.wav"));
}

}  // namespace
