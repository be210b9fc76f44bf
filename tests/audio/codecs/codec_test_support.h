// codec_test_support.h: fixtures shared by the codec tests: a private temporary folder, the reference tools
// run with an argument vector (bounded by `timeout`), raw PCM through sox, and running our readers and
// writers to completion on the calling thread. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/wave/wave_in.h"

extern char** environ;

namespace sorvin::codec_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvin-codecs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs argv (no shell) under `timeout 120`, collecting its output through a temporary file.
inline ToolResult run_tool(const std::vector<std::string>& args) {
  char log_name[] = "/tmp/sorvin-codecs-tool-XXXXXX";
  const int log_fd = mkstemp(log_name);
  if (log_fd < 0) throw std::runtime_error("mkstemp failed");
  std::vector<std::string> full = {"timeout", "120"};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : full) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ToolResult result;
  if (spawn_error == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  close(log_fd);
  std::ifstream in(log_name, std::ios::binary);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(log_name);
  return result;
}

// Runs a tool and fails the test (returning false) when it does not exit with 0.
inline bool tool_ok(const std::vector<std::string>& args) {
  const ToolResult result = run_tool(args);
  EXPECT_EQ(result.status, 0) << args[0] << " failed:\n" << result.output;
  return result.status == 0;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A noisy test signal made by sox: `channels` channels of `bits` bits (32 = signed integer, "float" =
// 32-bit float) at `rate`, `seconds` long; the noise is independent per channel, so lossless coding is
// really exercised.
inline void make_wav(const std::string& path, int bits, int channels, double seconds, int rate = 44100,
                     bool is_float = false) {
  std::vector<std::string> args = {"sox", "-D", "-R", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels)};
  if (is_float) {
    args.insert(args.end(), {"-e", "floating-point", "-b", "32"});
  } else {
    args.insert(args.end(), {"-e", bits == 8 ? "unsigned-integer" : "signed-integer", "-b", std::to_string(bits)});
  }
  // One generator per channel (sox gives each channel the next one), so the channels differ.
  args.insert(args.end(), {path, "synth", std::to_string(seconds)});
  const std::vector<std::vector<std::string>> generators = {{"whitenoise"}, {"pinknoise"}, {"brownnoise"},
                                                            {"sine", "440"}, {"tpdfnoise"}, {"square", "300"}};
  for (int ch = 0; ch < channels; ++ch) {
    const auto& generator = generators[static_cast<std::size_t>(ch) % generators.size()];
    args.insert(args.end(), generator.begin(), generator.end());
  }
  args.insert(args.end(), {"vol", "0.5"});
  if (!tool_ok(args)) throw std::runtime_error("sox could not make " + path);
}

// The raw little-endian samples sox reads from a file (8-bit unsigned, wider signed), without dither.
inline std::vector<std::uint8_t> sox_raw(const std::string& path, int bits, const std::string& scratch) {
  const std::string encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
  if (!tool_ok({"sox", "-D", path, "-t", "raw", "-e", encoding, "-b", std::to_string(bits), "-L", scratch}))
    throw std::runtime_error("sox could not decode " + path);
  return read_file(scratch);
}

// Everything a reader delivers from Init to the end (at most `limit` bytes), in requests of `request`.
inline std::vector<std::uint8_t> read_all(TAudioInput& input, std::uint32_t request = 65536,
                                          std::size_t limit = std::size_t(1) << 30) {
  std::vector<std::uint8_t> out;
  input.Init();
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request;
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
    if (out.size() > limit) break;
  }
  input.Flush();
  return out;
}

// What a reader delivers from Init until GetData raises, and the text it raised ("" when it ended
// without). Checks that the delivery has ended after the raise (the next GetData delivers nothing).
struct Delivery {
  std::vector<std::uint8_t> bytes;
  std::string error;
};
inline Delivery read_until_error(TAudioInput& input, std::uint32_t request = 65536) {
  Delivery delivery;
  input.Init();
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request;
    try {
      input.GetData(data, bytes);
    } catch (const std::exception& error) {
      delivery.error = error.what();
      data = nullptr;
      bytes = request;
      input.GetData(data, bytes);
      EXPECT_TRUE(data == nullptr || bytes == 0) << "the delivery goes on after its error";
      break;
    }
    if (data == nullptr || bytes == 0) break;
    delivery.bytes.insert(delivery.bytes.end(), data, data + bytes);
  }
  input.Flush();
  return delivery;
}

// Reads `count` bytes (or until the end) from a busy input.
inline std::vector<std::uint8_t> read_some(TAudioInput& input, std::size_t count) {
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::size_t>(count - out.size(), 65536));
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
  }
  return out;
}

// The samples our own WAV reader delivers for a file (the pipeline's view of the source).
inline std::vector<std::uint8_t> wave_pcm(const std::string& path) {
  TWaveIn in;
  in.FileName(path);
  return read_all(in);
}

// Runs a writer over a reader of `source` to the end on this thread; raises what the run raised.
inline void convert(TAudioInput& input, TAudioFileOut& output, const std::string& target) {
  output.SetInput(&input);
  output.FileName(target);
  output.BlockingRun();
  output.SetInput(nullptr);
}

inline void convert_wav(const std::string& source, TAudioFileOut& output, const std::string& target) {
  TWaveIn in;
  in.FileName(source);
  convert(in, output, target);
}

}  // namespace sorvin::codec_test
