// sorvin_pipe_fixture.h: the fixture of the sorvin-pipe end-to-end tests: a private folder, the tool and the
// reference tools run through a shell bounded by `timeout`, sox-made fixtures and sox's view of a file.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sorvin_pipe_test {

namespace fs = std::filesystem;

const std::string kTool = SORVIN_BINARY_DIR "/tools/sorvin-pipe/sorvin-pipe";

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string read_file(const fs::path& path) {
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

  // The frames of a WAV file as Python's wave module reads them.
  std::string python_frames(const std::string& file) {
    const Result result =
        shell("/usr/bin/python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' " + quote(file));
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out.substr(0, result.out.find('\n'));
  }

  static int line_count(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path dir;
};

}  // namespace sorvin_pipe_test
