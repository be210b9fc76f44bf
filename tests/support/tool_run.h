// tool_run.h: running the third-party tools that make and check the test files (sox, ffmpeg, flac, ...),
// each bounded by `timeout` so that a stuck tool fails the test instead of stalling it. The shell forms take
// our own file names (no quotes or spaces unless the caller quotes them); run_tool takes an argument vector
// and no shell. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace sorvin::testing {

// A file of the source tree, by its path below the tree's root.
inline std::string source_path(const std::string& relative) { return std::string(SORVIN_SOURCE_DIR) + "/" + relative; }

// Runs a shell command line with its errors dropped, at most `timeout_s` seconds; returns its standard
// output and sets `status` to its exit status (-1 when it did not exit normally).
inline std::string run_capture(const std::string& command, int& status, int timeout_s = 120) {
  const std::string line = "timeout " + std::to_string(timeout_s) + " " + command + " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Runs a shell command line with its output discarded; returns its exit status.
inline int run_quiet(const std::string& command, int timeout_s = 120) {
  int status = 0;
  (void)run_capture(command + " >/dev/null", status, timeout_s);
  return status;
}

inline bool have_tool(const std::string& name) { return run_quiet("sh -c 'command -v " + name + "'") == 0; }

struct ToolResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs argv (no shell) under `timeout 120`, collecting its output through a temporary file.
inline ToolResult run_tool(const std::vector<std::string>& args) {
  char log_name[] = "/tmp/sorvin-tool-XXXXXX";
  const int log_fd = ::mkstemp(log_name);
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
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(log_fd);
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

}  // namespace sorvin::testing

// The checking tools are part of the test dependencies: a missing one fails the test.
#define SORVIN_REQUIRE_TOOL(name) ASSERT_TRUE(::sorvin::testing::have_tool(name)) << name " is not installed"
