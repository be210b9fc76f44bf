// sorvin-chain eq and taps against the formula reference (eq_reference.py), and its failures.
#include <gtest/gtest.h>

#include <sstream>

#include "audio/chain/chain_test_support.h"

namespace sorvin {
namespace {

using chain_test::run;
using chain_test::run_capture;

// The full path to the tool, joined at run time from the build directory.
const std::string kTool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-chain/sorvin-chain";
const char* kWindowBandsJson = "[31.25,62.5,125,250,500,1000,2000,4000,8000,16000]";

// The reference's band list for the window's bands with the given bar positions (others at 30).
std::string bands_json(const std::vector<std::pair<double, int>>& positions) {
  // The ten band centres; each appears in the JSON with a value of (40 − position)·0.1 and true.
  const double bands[] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::ostringstream out;
  // 17 significant digits let every double, such as 31.25 or 62.5, be read back exactly by the
  // reference.
  out.precision(17);
  out << '[';
  for (int i = 0; i < 10; ++i) {
    int position = 30;
    // Comparing doubles exactly works here because both sides come from the same literals, such as
    // 62.5.
    for (auto [hz, p] : positions)
      if (hz == bands[i]) position = p;
    // With the default position 30 the value is 1.0; position 0 gives 4.0 and position 60 gives
    // −2.0.
    out << (i ? "," : "") << '[' << bands[i] << ',' << (40 - position) * 0.1 << ",true]";
  }
  out << ']';
  return out.str();
}

// Each line that `taps` prints is taken as one JSON element, and the lines are joined into a JSON
// array.
std::string taps_json(const std::string& options, int rate) {
  int status = 0;
  const std::string out = run_capture(kTool + " taps --rate " + std::to_string(rate) + " " + options, status);
  EXPECT_EQ(status, 0);
  std::istringstream lines(out);
  std::string line, json = "[";
  while (std::getline(lines, line)) json += (json.size() > 1 ? "," : "") + line;
  return json + "]";
}

TEST(SorvinChain, EqAndTapsMatchTheReference) {
  (void)kWindowBandsJson;
  chain_test::TempDir dir;
  struct Case {
    const char* sox_format;
    int rate;
    std::string options;
    std::vector<std::pair<double, int>> positions;
    const char* window;
    int window_index;
    int order;
    double alpha;
    // The change lands on the first multiple of the buffer size at or after the asked frame: with
    // buffer 1000, asking for 10001 gives 11000; with buffer 7 it gives 10003 (7 × 1429); with
    // buffer 1, 20000 stays 20000.
    long long change_frame;  // -1: none; else the frame the change lands on
    std::string change_option;
    std::vector<std::pair<double, int>> changed_positions;
  };
  const Case cases[] = {
      {"-r 44100 -c 2 -b 16", 44100, "--band 1000=0 --band 8000=60", {{1000, 0}, {8000, 60}}, "hamming", 3, 41, 1, -1, "", {}},
      {"-r 48000 -c 1 -b 24", 48000, "--band 125=10 --window kaiser --alpha 0.3 --order 100", {{125, 10}}, "kaiser", 5, 101,
       0.3, -1, "", {}},
      {"-r 22050 -c 2 -b 16", 22050, "--band 250=45 --window blackman --alpha 0.16 --buffer 1000", {{250, 45}}, "blackman",
       2, 41, 0.16, 11000, "--change 10001:4000=0", {{250, 45}, {4000, 0}}},
      // Orders of the block convolution, with buffers that end inside its blocks (7 frames: the change
      // lands on frame 10003; single frames) and a band change mid-stream.
      {"-r 44100 -c 2 -b 16", 44100, "--band 1000=10 --band 62.5=50 --order 1000 --buffer 7", {{1000, 10}, {62.5, 50}},
       "hamming", 3, 1001, 1, 10003, "--change 10001:4000=0", {{1000, 10}, {62.5, 50}, {4000, 0}}},
      {"-r 48000 -c 1 -b 24", 48000, "--band 250=5 --order 500 --buffer 1", {{250, 5}}, "hamming", 3, 501, 1, 20000,
       "--change 20000:16000=55", {{250, 5}, {16000, 55}}},
      {"-r 44100 -c 2 -b 16", 44100, "--band 8000=0 --order 200 --buffer 1000", {{8000, 0}}, "hamming", 3, 201, 1, 11000,
       "--change 10001:125=60", {{8000, 0}, {125, 60}}},
  };
  std::ostringstream json;
  json.precision(17);
  json << "{\"cases\":[";
  int index = 0;
  for (const Case& c : cases) {
    const std::string in = dir.file("in" + std::to_string(index) + ".wav");
    const std::string out = dir.file("out" + std::to_string(index) + ".wav");
    // One second of noise at the case's rate, so the tool must report frames equal to the rate.
    ASSERT_EQ(run("sox -n " + std::string(c.sox_format) + " " + in + " synth 1 whitenoise gain -3"), 0);
    int status = 0;
    const std::string printed = run_capture(kTool + " eq " + in + " " + out + " " + c.options + " " + c.change_option, status);
    ASSERT_EQ(status, 0) << c.options;
    EXPECT_EQ(printed, "frames=" + std::to_string(c.rate) + "\n");
    // --buffer does not take part in the filter design, so it is removed before the taps are asked
    // for; erasing up to the end works only because --buffer is the last option in every case.
    std::string design_options = c.options;
    const auto buffer_at = design_options.find(" --buffer");
    if (buffer_at != std::string::npos) design_options.erase(buffer_at);
    json << (index ? "," : "") << "{\"kind\":\"eqfile\",\"in\":\"" << in << "\",\"out\":\"" << out
         << "\",\"bands\":" << bands_json(c.positions) << ",\"order\":" << c.order << ",\"window\":" << c.window_index
         << ",\"alpha\":" << c.alpha << ",\"rate\":" << c.rate << ",\"taps\":" << taps_json(design_options, c.rate);
    // The change entry holds the frame the change lands on and the full band list after the
    // change.
    if (c.change_frame >= 0)
      json << ",\"change\":{\"frame\":" << c.change_frame << ",\"bands\":" << bands_json(c.changed_positions)
           << ",\"taps\":[]}";
    json << "}";
    ++index;
  }
  json << "]}";
  chain_test::write_text(dir.file("cases.json"), json.str());
  const auto rows = chain_test::run_reference(dir.file("cases.json"));
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Column 0 of each row is checked against 1e-12 (taps) and column 1 against 1.0 (samples).
    EXPECT_LE(rows[i][0], 1e-12) << "taps of case " << i;
    EXPECT_LE(rows[i][1], 1.0) << "samples of case " << i;
  }
}

// The level of a file over all its channels, in dB, as sox's stats effect measures it ("RMS lev dB").
double rms_level_db(const std::string& path) {
  int status = 0;
  // sox writes its statistics to stderr, so the shell merges stderr into the captured output.
  const std::string stats = run_capture("sh -c 'sox " + path + " -n stats 2>&1'", status);
  EXPECT_EQ(status, 0) << stats;
  const auto at = stats.find("RMS lev dB");
  // On a missing level the function records a failure and returns 0, so the remaining rates are
  // still checked.
  if (at == std::string::npos) {
    ADD_FAILURE() << "no level from sox for " << path << ": " << stats;
    return 0.0;
  }
  // stod skips the spaces between the label and the number, and stops at the first character that
  // is not part of the number.
  return std::stod(stats.substr(at + std::string("RMS lev dB").size()));
}

// A flat equaliser (every bar at its start position) keeps the level of white noise at every rate: the
// bands at or above half the rate (at 8,000 Hz the 4, 8 and 16 kHz ones) fold nothing back onto the others.
TEST(SorvinChain, AFlatEqualiserKeepsTheLevelAtEveryRate) {
  chain_test::TempDir dir;
  for (int rate : {8000, 11025, 22050, 44100, 96000, 192000}) {
    const std::string in = dir.file("in" + std::to_string(rate) + ".wav");
    const std::string out = dir.file("out" + std::to_string(rate) + ".wav");
    // Two seconds of stereo white noise at −20 dB at each rate, including rates far below and
    // above 44100.
    ASSERT_EQ(run("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 " + in + " synth 2 whitenoise gain -20"), 0);
    int status = 0;
    run_capture(kTool + " eq " + in + " " + out, status);
    ASSERT_EQ(status, 0) << rate;
    // The flat equaliser may change the level by at most 0.2 dB.
    EXPECT_NEAR(rms_level_db(out), rms_level_db(in), 0.2) << rate << " Hz";
  }
}

TEST(SorvinChain, FailuresExitWithOneLine) {
  chain_test::TempDir dir;
  const std::string in = dir.file("in.wav");
  ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + in + " synth 0.1 sine 440"), 0);
  ASSERT_EQ(run("cp " + in + " " + dir.file("not-ogg.ogg")), 0);
  // These are bad arguments for each subcommand, plus an empty command, an unknown command, and a
  // WAV renamed to .ogg.
  const std::string cases[] = {
      "",
      "eq " + dir.file("missing.wav") + " " + dir.file("o.wav"),
      "eq " + in + " " + dir.file("o.wav") + " --band 999=3",
      "eq " + in + " " + dir.file("o.wav") + " --window triangle",
      "eq " + in + " " + dir.file("no-folder/o.wav"),
      "taps",
      "taps --rate 44100 --order x",
      "record " + dir.file("r.wav"),
      "play " + dir.file("missing.ogg"),
      "play " + dir.file("not-ogg.ogg"),
      "play " + dir.file("not-ogg.ogg") + " --start-sample 10",
      "frobnicate",
  };
  for (const std::string& args : cases) {
    int status = 0;
    // The redirections apply left to right: stderr goes to the captured pipe, then stdout goes to
    // /dev/null, so only the error text is counted.
    const std::string both = run_capture("sh -c '" + kTool + " " + args + " 2>&1 >/dev/null'", status);
    EXPECT_EQ(status, 1) << args;
    // The error text must be exactly one line.
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 1) << args << ": " << both;
  }
}

}  // namespace
}  // namespace sorvin
