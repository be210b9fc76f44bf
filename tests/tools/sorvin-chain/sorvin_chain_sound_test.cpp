// sorvin-chain play and record on the real sound path: the test script's private PulseAudio server, whose
// "play" sink is captured from play.monitor and whose "rec" sink, fed by paplay, is the default source.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include "audio/chain/chain_test_support.h"
#include "support/command_output.h"
#include "support/sound_server.h"

namespace sorvin {
namespace {

using chain_test::run;
using chain_test::run_capture;
using namespace std::chrono_literals;

const std::string kTool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-chain/sorvin-chain";

class SorvinChainSound : public ::testing::Test {
 protected:
  void SetUp() override {
    SORVIN_REQUIRE_SOUND_SERVER();
  }
};

// A background command (our own file names); stopped by its process id.
class Background {
 public:
  explicit Background(const std::string& command) {
    int status = 0;
    const std::string pid = run_capture("sh -c '" + command + " >/dev/null 2>&1 & echo $!'", status);
    pid_ = std::atoi(pid.c_str());
  }
  ~Background() { stop(); }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 50 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
      pid_ = 0;
    }
  }

 private:
  int pid_ = 0;
};

// Waits (at most 10 s) until the server lists one more stream of `kind` ("source-outputs" for a capture,
// "sink-inputs" for a player) than `before`: a busy machine can take a while to connect one.
int streams(const std::string& kind) {
  int status = 0;
  const std::string out = run_capture("pactl list short " + kind, status);
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}
void wait_for_stream(const std::string& kind, int before) {
  for (int i = 0; i < 500 && streams(kind) <= before; ++i) std::this_thread::sleep_for(20ms);
}

std::map<std::string, std::string> fields(const std::string& text) { return testing::key_values(text); }

std::string check(const std::string& args) {
  int status = 0;
  const std::string out =
      run_capture("/usr/bin/python3 " + chain_test::source_path("tests/support/sound_check.py") + " " + args,
                  status);
  EXPECT_EQ(status, 0) << args;
  return out;
}

// Plays `file` with `options` (the tool started through `launcher`, when given) while play.monitor is
// recorded into `capture`; returns the tool's output.
std::string play_captured(const std::string& file, const std::string& options, const std::string& capture,
                          const std::string& launcher = "") {
  const int before = streams("source-outputs");
  Background recorder("parecord -d play.monitor --format=s16le --rate=44100 --channels=2 --file-format=wav " + capture);
  wait_for_stream("source-outputs", before);
  std::this_thread::sleep_for(100ms);
  int status = 0;
  const std::string out = run_capture(launcher + kTool + " play " + file + " " + options, status);
  EXPECT_EQ(status, 0) << options;
  std::this_thread::sleep_for(300ms);
  recorder.stop();
  return out;
}

TEST_F(SorvinChainSound, PlayWithOneBandIsTheFileAndTenFlatBandsTheReference) {
  chain_test::TempDir dir;
  const std::string file = dir.file("tone.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + file + " synth 1.5 whitenoise gain -9"), 0);
  const std::string one = play_captured(file, "--bands 1000", dir.file("one.wav"));
  const auto printed = fields(one);
  EXPECT_EQ(printed.at("samples"), "66150");
  EXPECT_EQ(printed.at("duration"), "15000000");
  EXPECT_EQ(printed.at("current"), "66150");
  auto a = fields(check("align " + file + " " + dir.file("one.wav")));
  EXPECT_EQ(a["frames"], "66150");
  EXPECT_EQ(a["maxdiff"], "0");
  EXPECT_EQ(a["outside"], "0");

  // Ten flat bands: what sorvin-chain eq (checked against the reference) makes of the file, within 1 LSB.
  ASSERT_EQ(run(kTool + " eq " + file + " " + dir.file("ref.wav")), 0);
  play_captured(file, "", dir.file("ten.wav"));
  a = fields(check("align " + dir.file("ref.wav") + " " + dir.file("ten.wav")));
  EXPECT_EQ(a["frames"], "66150");
  EXPECT_LE(std::atoi(a["maxdiff"].c_str()), 1);
}

// WAV through the file player's WAV reader, MP3 (lame) and WMA (ffmpeg's wmav2) through its other
// readers, Ogg Vorbis (oggenc) through the Ogg route; each from a 1 s, 1000 Hz sox tone, and as long as
// ffmpeg's decoding of the same file.
TEST_F(SorvinChainSound, FilesOfOtherRatesAndMonoPlayAtTheRightPitchAndLength) {
  chain_test::TempDir dir;
  struct Case {
    const char* format;  // sox's format of the tone
    const char* name;    // the played file
    const char* encode;  // makes `name` from tone.wav ("" plays the tone itself)
    bool mono;
  };
  const Case cases[] = {
      {"-r 48000 -c 2 -b 16", "f.wav", "", false},
      {"-r 44100 -c 1 -b 16", "f.wav", "", true},
      {"-r 22050 -c 1 -b 8", "f.wav", "", true},
      {"-r 44100 -c 2 -b 16", "f.mp3", "lame --quiet -b 192 tone.wav f.mp3", false},
      {"-r 48000 -c 1 -b 16", "f.mp3", "lame --quiet -m m -b 128 tone.wav f.mp3", true},
      {"-r 44100 -c 2 -b 16", "f.wma", "ffmpeg -v error -y -i tone.wav -c:a wmav2 -b:a 128k f.wma", false},
      {"-r 48000 -c 1 -b 16", "f.wma", "ffmpeg -v error -y -i tone.wav -c:a wmav2 -b:a 64k f.wma", true},
      {"-r 44100 -c 2 -b 16", "f.ogg", "oggenc -Q -q 5 -o f.ogg tone.wav", false},
      {"-r 48000 -c 1 -b 16", "f.ogg", "oggenc -Q -q 3 -o f.ogg tone.wav", true},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.name) + " " + c.format;
    const std::string tone = dir.file("tone.wav");
    const std::string file = *c.encode != '\0' ? dir.file(c.name) : tone;
    ASSERT_EQ(run("sox -n " + std::string(c.format) + " " + tone + " synth 1 sine 1000 gain -6"), 0);
    if (*c.encode != '\0') {
      ASSERT_EQ(run("sh -c 'cd " + dir.file("") + " && " + c.encode + "'"), 0) << label;
    }
    // The length an encoded file holds is what ffmpeg decodes of it (wmav2 loses about 25 ms at the start).
    double expected_frames = 44100.0;
    if (*c.encode != '\0') {
      ASSERT_EQ(run("ffmpeg -v error -y -i " + file + " -ar 44100 -ac 2 -c:a pcm_s16le " + dir.file("ref.wav")), 0);
      expected_frames = std::atof(fields(check("tone " + dir.file("ref.wav"))).at("frames").c_str());
      EXPECT_NEAR(expected_frames, 44100.0, 1500.0) << label;
    }
    const auto printed = fields(play_captured(file, "--bands 1000", dir.file("cap.wav")));
    const auto t = fields(check("tone " + dir.file("cap.wav")));
    EXPECT_NEAR(std::atof(t.at("freq").c_str()), 1000.0, 3.0) << label;
    EXPECT_NEAR(std::atof(t.at("frames").c_str()), expected_frames, 200.0) << label;
    if (c.mono) {
      EXPECT_EQ(t.at("channels_equal"), "1") << label;  // mono feeds both front speakers
    }
    if (std::string(c.name) == "f.ogg") {
      // The Ogg route counts packets: samples= is the file's packet count, and the played position ends
      // within the two packets the window's end-of-track rule allows.
      const std::string packets = fields(check("packets " + file)).at("packets");
      EXPECT_EQ(printed.at("samples"), packets) << label;
      const long long current = std::atoll(printed.at("current").c_str());
      EXPECT_GT(current, std::atoll(packets.c_str()) - 3) << label;
      EXPECT_LE(current, std::atoll(packets.c_str())) << label;
      EXPECT_NEAR(std::atof(printed.at("duration").c_str()), 10000000.0, 1.0) << label;
    }
  }
}

TEST_F(SorvinChainSound, PlayMeterAndStartSample) {
  chain_test::TempDir dir;
  const std::string file = dir.file("half.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + file + " synth 1 sine 100 gain -6.0206"), 0);
  int status = 0;
  const std::string out = run_capture(kTool + " play " + file + " --bands 1000 --meter --start-sample 22050", status);
  ASSERT_EQ(status, 0);
  int meters = 0;
  double top = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("meter ", 0) != 0) continue;
    ++meters;
    std::istringstream w(line.substr(6));
    int channel;
    double value, minimum, maximum;
    w >> channel >> value >> minimum >> maximum;
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 100);
    top = std::max(top, value);
  }
  EXPECT_GE(meters, 2 * 8);      // about 0.5 s of 50 ms periods, two channels
  EXPECT_NEAR(top, 50.0, 0.5);   // a sine at half of full scale
  EXPECT_NE(out.find("current=44100"), std::string::npos) << out;
}

// On one core the output (time-critical) runs the moment the player starts: a start position set after
// the start came too late for the blocks it had pulled from frame 0. What sounds is the file from the
// start position, sample for sample (one band at rest passes it unchanged), and nothing else.
TEST_F(SorvinChainSound, StartSampleOnOneCoreSoundsOnlyTheAudioFromThere) {
  chain_test::TempDir dir;
  const std::string file = dir.file("noise.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + file + " synth 1.5 whitenoise gain -9"), 0);
  ASSERT_EQ(run("sox " + file + " " + dir.file("from.wav") + " trim 30000s"), 0);
  play_captured(file, "--bands 1000 --start-sample 30000", dir.file("cap.wav"), "taskset -c 0 ");
  const auto a = fields(check("align " + dir.file("from.wav") + " " + dir.file("cap.wav")));
  EXPECT_EQ(a.at("frames"), "36150");
  EXPECT_EQ(a.at("maxdiff"), "0");
  EXPECT_EQ(a.at("outside"), "0") << "frames from before the start sounded";
}

TEST_F(SorvinChainSound, RecordHasTheAskedLengthRateBitsAndFrequency) {
  chain_test::TempDir dir;
  const std::string tone = dir.file("feed.wav");
  ASSERT_EQ(run("sox -n -r 48000 -c 2 -b 16 " + tone + " synth 4 sine 1000 gain -6"), 0);
  struct Case {
    int rate, bits, channels;
  };
  for (Case c : {Case{48000, 24, 1}, Case{44100, 16, 2}}) {
    const std::string out_file = dir.file("rec.wav");
    const int before = streams("sink-inputs");
    Background feed("paplay --device=rec " + tone);
    wait_for_stream("sink-inputs", before);
    std::this_thread::sleep_for(100ms);
    int status = 0;
    const std::string out = run_capture(kTool + " record " + out_file + " --seconds 1 --rate " + std::to_string(c.rate) +
                                            " --bits " + std::to_string(c.bits) + " --channels " +
                                            std::to_string(c.channels) + " --buffer 512",
                                        status);
    feed.stop();
    ASSERT_EQ(status, 0);
    const long long frames = std::atoll(fields(out).at("frames").c_str());
    EXPECT_GE(frames, c.rate);
    EXPECT_LT(frames, c.rate + c.rate / 2);  // the tool stops within a few buffers, later on a busy machine
    auto soxi = [&](const std::string& option) {
      int s = 0;
      std::string v = run_capture("soxi " + option + " " + out_file, s);
      while (!v.empty() && v.back() == '\n') v.pop_back();
      return v;
    };
    EXPECT_EQ(soxi("-s"), std::to_string(frames));
    EXPECT_EQ(soxi("-r"), std::to_string(c.rate));
    EXPECT_EQ(soxi("-b"), std::to_string(c.bits));
    EXPECT_EQ(soxi("-c"), std::to_string(c.channels));
    const auto t = fields(check("tone " + out_file));
    EXPECT_NEAR(std::atof(t.at("freq").c_str()), 1000.0, 3.0);
  }
}

}  // namespace
}  // namespace sorvin
