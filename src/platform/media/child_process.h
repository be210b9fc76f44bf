// child_process.h: a helper program run as a child process with an argument vector (posix_spawnp, never a
// shell), fed through its standard input and read through its standard output, its messages (standard
// error) kept. Used in place of an encoder library: the encoder tool pulls nothing, we push.
//
// Ownership: ChildProcess owns the process and its three pipe ends. Destroying a process that is still
// running kills it (SIGKILL) and reaps it, so no child outlives its owner.
// Threads: one thread at a time per object (the writer's worker).
// Failure: start() raises ChildProcessError with the system's text when the program cannot be started (also
// when it is not installed); write_input() and finish() raise it when the child stops reading, or stays
// silent longer than the idle limit (it is then killed). The exit status is reported, not judged: callers
// decide what a non-zero status means.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvin::media {

class ChildProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ChildProcess {
 public:
  // Receives what the child writes on its standard output, in order.
  using OutputSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

  // Starts args[0] (looked up in PATH) with the whole vector as its arguments.
  static ChildProcess start(const std::vector<std::string>& args, OutputSink sink,
                            std::chrono::milliseconds idle_limit = std::chrono::seconds(60));
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  // Writes all bytes to the child's standard input, passing its output to the sink meanwhile (so neither
  // side can block the other on a full pipe).
  void write_input(const void* data, std::size_t size);
  // Closes the standard input, passes the rest of the output to the sink, waits for the exit; returns the
  // exit status (128 + signal number when the child was killed by a signal).
  int finish();
  // Kills and reaps the child at once (nothing more reaches the sink).
  void kill();
  bool running() const { return pid_ > 0; }

  // The child's standard error so far (at most the last 16 KiB), without terminal colour codes.
  std::string messages() const;

 private:
  ChildProcess() = default;
  // One round of waiting for the child: writes from `data` when it can (advancing it), reads its output.
  // Returns false when every pipe is closed.
  bool pump(const std::uint8_t*& data, std::size_t& size);
  void read_from(int& fd, bool is_output);
  void close_fd(int& fd);
  void release();

  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  OutputSink sink_;
  std::string messages_;
  std::chrono::milliseconds idle_limit_{0};
};

}  // namespace sorvin::media
