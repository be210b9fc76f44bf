// sorvin-pipe end to end: fixtures made by sox in a temporary folder, our output checked by sox.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kTool = SORVIN_BINARY_DIR "/tools/sorvin-pipe/sorvin-pipe";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SorvinPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("sorvin-pipe-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs a shell command line (bounded by timeout); stdout and stderr captured.
  Result shell(const std::string& command_line) {
    const fs::path out = dir / "stdout.txt";
    const fs::path err = dir / "stderr.txt";
    const std::string full =
        "timeout 120 " + command_line + " >" + quote(out.string()) + " 2>" + quote(err.string());
    const int raw = std::system(full.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
  }

  Result pipe(const std::vector<std::string>& args) {
    std::string line = quote(kTool);
    for (const auto& arg : args) line += " " + quote(arg);
    return shell(line);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  // A sox-made WAV of a two-tone signal, `seconds` long.
  std::string make_wav(const std::string& name, int channels, int bits, int rate, double seconds,
                       const std::string& encoding = "signed-integer") {
    const std::string file = path(name);
    const Result made = shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " +
                              std::to_string(bits) + " -e " + encoding + " " + quote(file) + " synth " +
                              std::to_string(seconds) + " sine 440 sine 1234 gain -3");
    EXPECT_EQ(made.status, 0) << made.err;
    return file;
  }

  // The samples of a file as sox decodes them (32-bit signed raw).
  std::string decoded(const std::string& file, const std::string& effects = "") {
    const Result result = shell("sox " + quote(file) + " -t raw -e signed-integer -b 32 - " + effects);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  std::string soxi(const std::string& option, const std::string& file) {
    const Result result = shell("soxi " + option + " " + quote(file));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  static int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path dir;
};

TEST_F(SorvinPipe, InfoListsTheFormatOfSoxMadeFiles) {
  struct Row {
    int channels, bits, rate;
    double seconds;
    const char* encoding;
    const char* expected;
  };
  const Row rows[] = {
      {1, 8, 8000, 1.0, "unsigned-integer", "channels=1\nrate=8000\nbits=8\nsamples=8000\nseconds=1\nvalid=1\n"},
      {2, 16, 44100, 3.0, "signed-integer", "channels=2\nrate=44100\nbits=16\nsamples=132300\nseconds=3\nvalid=1\n"},
      {6, 24, 48000, 0.5, "signed-integer", "channels=6\nrate=48000\nbits=24\nsamples=24000\nseconds=0\nvalid=1\n"},
      {2, 32, 96000, 2.0, "floating-point", "channels=2\nrate=96000\nbits=32\nsamples=192000\nseconds=2\nvalid=1\n"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const std::string file =
        make_wav("in" + std::to_string(index++) + ".wav", row.channels, row.bits, row.rate, row.seconds, row.encoding);
    const Result result = pipe({"info", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(SorvinPipe, ConvertCopiesPcmBitExactlyAsSoxReadsIt) {
  struct Row {
    int channels, bits;
  };
  for (const Row row : {Row{1, 8}, Row{2, 16}, Row{3, 24}, Row{8, 32}}) {
    SCOPED_TRACE(row.bits);
    const std::string in = make_wav("in.wav", row.channels, row.bits, 44100, 1.3,
                                    row.bits == 8 ? "unsigned-integer" : "signed-integer");
    const std::string out = path("out.wave");
    const Result result = pipe({"convert", in, out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(soxi("-c", out), std::to_string(row.channels));
    EXPECT_EQ(soxi("-b", out), std::to_string(row.bits));
    const std::string expected = decoded(in);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(decoded(out) == expected);
  }
}

TEST_F(SorvinPipe, ConvertTakesTheWindowOfStartAndEndSample) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.0);
  const std::string out = path("out.wav");
  Result result = pipe({"convert", in, out, "--start-sample", "1000", "--end-sample", "50999"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-s", out), "50000");
  EXPECT_TRUE(decoded(out) == decoded(in, "trim 1000s 50000s"));

  result = pipe({"convert", in, out, "--start-sample", "80000"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-s", out), "8200");
  EXPECT_TRUE(decoded(out) == decoded(in, "trim 80000s"));
}

TEST_F(SorvinPipe, ConvertSetsTheWritersPublishedProperties) {
  const std::string in = make_wav("in.wav", 2, 16, 22050, 1.0);
  const std::string out = path("out.wav");
  const Result result = pipe({"convert", in, out, "--set", "WavType=wtDVIADPCM"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-e", out), "IMA ADPCM");
  EXPECT_EQ(soxi("-r", out), "22050");
}

TEST_F(SorvinPipe, CompanionFilesFollowTheTargetName) {
  // A hybrid WavPack file comes with its correction file: both must end up under the target's name.
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  const Result result = pipe({"convert", in, path("out.wv"), "--set", "HybridMode=true", "--set", "Bitrate=256"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(path("out.wvc")));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().rfind(".sorvin-part", 0), 0u) << entry.path();
  const Result unpacked = shell("wvunpack -q " + quote(path("out.wv")) + " -o " + quote(path("back.wav")));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(decoded(path("back.wav")), decoded(in)) << "lossless with the correction file";
}

TEST_F(SorvinPipe, FailuresAnswerWithOneLineAndStatusOne) {
  const std::string good = make_wav("good.wav", 2, 16, 8000, 0.5);
  const std::string good8 = make_wav("good8.wav", 1, 8, 8000, 0.5, "unsigned-integer");
  const std::string garbage = path("garbage.wav");
  std::ofstream(garbage, std::ios::binary) << "RIFF\xff\xff\xff\xffWAVEfmt nonsense";
  const std::string empty = path("empty.wav");
  std::ofstream(empty, std::ios::binary).flush();
  const std::string out = path("out.wav");
  struct Row {
    std::vector<std::string> args;
    std::string message_part;
  };
  const std::vector<Row> rows = {
      {{"info", path("missing.wav")}, "No such file or directory"},
      {{"info", garbage}, "not a valid .wav file"},
      {{"info", empty}, "not a valid .wav file"},
      {{"info", path("song.xyz")}, "no reader for \".xyz\" files"},
      {{"info", dir.string()}, dir.string()},
      {{"convert", path("missing.wav"), out}, "No such file or directory"},
      {{"convert", garbage, out}, "not a valid .wav file"},
      {{"convert", good, path("out.xyz")}, "no writer for \".xyz\" files"},
      {{"convert", good, out, "--set", "NoSuchProperty=1"}, "has no property NoSuchProperty"},
      {{"convert", good, out, "--set", "WavType=wtNothing"}, "wtNothing"},
      {{"convert", good8, out, "--set", "WavType=wtDVIADPCM"}, "Cannot encode 8 bit sound into ADPCM."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const Result result = pipe(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(row.message_part), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // Nothing but what the test made is left in the folder (no part files).
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_LT(files, 100);
}

TEST_F(SorvinPipe, AFailedConversionLeavesTheExistingTargetAsItWas) {
  const std::string in8 = make_wav("in8.wav", 1, 8, 8000, 0.5, "unsigned-integer");
  const std::string out = path("out.wav");
  std::ofstream(out, std::ios::binary) << "precious";
  const Result result = pipe({"convert", in8, out, "--set", "WavType=wtDVIADPCM"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file(out), "precious");
  // A conversion onto its own input works: the target is replaced only at the end.
  const std::string in = make_wav("in.wav", 2, 16, 8000, 0.5);
  const std::string before = decoded(in);
  const Result in_place = pipe({"convert", in, in, "--start-sample", "100"});
  ASSERT_EQ(in_place.status, 0) << in_place.err;
  EXPECT_TRUE(decoded(in) == before.substr(100 * 2 * 4));
}

TEST_F(SorvinPipe, UsageErrorsReturnTwo) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"info"}, {"convert", "a.wav"}, {"convert", "a.wav", "b.wav", "--start-sample"},
           {"convert", "a.wav", "b.wav", "--start-sample", "x"}, {"convert", "a.wav", "b.wav", "--frobnicate"},
           {"dance"}}) {
    EXPECT_EQ(pipe(args).status, 2);
  }
}

}  // namespace
