// sound_server.h: what the sound tests share about the test script's private sound server: whether it runs,
// child processes started with an argument vector (parecord, paplay, sox), and a capture of what the "play"
// sink plays. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/tool_run.h"

extern char** environ;

namespace sorvin::testing {

// The test script (scripts/sound-server.sh) runs the server and says so in SORVIN_SOUND_SERVER=1.
inline bool sound_server_expected() {
  const char* flag = std::getenv("SORVIN_SOUND_SERVER");
  return flag != nullptr && std::string(flag) == "1";
}

// A child started with an argument vector (no shell); stopped with SIGINT, so that parecord writes what it
// has, and reaped.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits for the child's end; returns its wait status.
  int wait_exit() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    wait_exit();
  }

 private:
  pid_t pid_ = -1;
};

// Interleaved 16-bit samples of a raw little-endian file.
inline std::vector<std::int16_t> read_samples16(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = read_file(path.string());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// What the "play" sink plays, recorded from its monitor as raw 16-bit stereo at 44,100 Hz into `file` from
// construction (connected once it returns) until stop().
class PlayMonitorCapture {
 public:
  explicit PlayMonitorCapture(const std::filesystem::path& file)
      : file_(file),
        recorder_({"parecord", "--device=play.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                   "--latency-msec=20", file.string()}) {
    EXPECT_TRUE(recorder_.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // connected before the first frame plays
  }
  void stop() { recorder_.stop(); }
  // Stops the recording and returns its samples.
  std::vector<std::int16_t> samples() {
    stop();
    return read_samples16(file_);
  }

 private:
  std::filesystem::path file_;
  Child recorder_;
};

}  // namespace sorvin::testing

// Skips the test outside the test script's sound server; inside it, the server must answer.
#define SORVIN_REQUIRE_SOUND_SERVER()                                                                              \
  do {                                                                                                             \
    if (!::sorvin::testing::sound_server_expected())                                                               \
      GTEST_SKIP() << "no private sound server (run through scripts/test.sh, or source scripts/sound-server.sh " \
                      "and call sound_server_start)";                                                              \
    ASSERT_EQ(::sorvin::testing::run_quiet("pactl info", 30), 0)                                                   \
        << "SORVIN_SOUND_SERVER is set but the server does not answer";                                            \
  } while (false)
