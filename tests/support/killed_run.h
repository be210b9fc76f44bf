// killed_run.h: runs a program and kills it with SIGKILL (as kill -9 does) once a file it writes has grown
// past a size, or sends it another signal once a condition holds, for the tests of what a killed or stopped
// job leaves behind. Bounded: a program that ends by itself first is reported as not killed, and one that
// never gets there is killed after `limit` all the same. Header-only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sorvin::testing {

struct KilledRun {
  bool killed = false;           // killed when the file had grown far enough (not by the limit)
  std::int64_t size_at_kill = -1;
  std::string output;            // the program's stdout and stderr
};

struct SignalledRun {
  bool sent = false;      // the signal was sent when ready() held (not at the limit)
  int wait_status = 0;    // as waitpid gives it
  std::string output;     // the program's stdout and stderr
  bool ended_by(int signal) const { return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal; }
};

// Runs argv and sends it `signal` once ready() holds (polled every millisecond), then waits for it to end.
// A program that ends by itself first is reported as not sent to; one that never gets ready is sent SIGKILL
// after `limit`, and one that does not end within `limit` of the signal is killed too. argv[0] is a path;
// `environment` ("NAME=VALUE") is added to this process's own environment.
inline SignalledRun run_and_signal_when(std::vector<std::string> argv, const std::vector<std::string>& environment,
                                        const std::function<bool()>& ready, int signal,
                                        std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> variables(environment);
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  char log_name[] = "/tmp/sorvin-killed-XXXXXX";
  const int log_fd = ::mkstemp(log_name);
  if (log_fd < 0) throw std::runtime_error("mkstemp failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 2);
  pid_t pid = 0;
  const int spawn_error = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(log_fd);
  SignalledRun run;
  if (spawn_error != 0) throw std::runtime_error("cannot start " + argv[0]);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (::waitpid(pid, &run.wait_status, WNOHANG) == pid) break;
    if (!run.sent && ready()) {
      ::kill(pid, signal);
      run.sent = true;
      deadline = std::chrono::steady_clock::now() + limit;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &run.wait_status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::ifstream in(log_name, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(log_name);
  return run;
}

// Kills argv with SIGKILL once `watched` has grown to `size` bytes.
inline KilledRun run_and_kill_when_grown(std::vector<std::string> argv, const std::vector<std::string>& environment,
                                         const std::string& watched, std::int64_t size,
                                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::int64_t size_seen = -1;
  const auto grown = [&] {
    struct stat info {};
    if (::stat(watched.c_str(), &info) != 0 || info.st_size < size) return false;
    size_seen = info.st_size;
    return true;
  };
  const SignalledRun run = run_and_signal_when(std::move(argv), environment, grown, SIGKILL, limit);
  KilledRun killed;
  killed.killed = run.sent && run.ended_by(SIGKILL);
  killed.size_at_kill = run.sent ? size_seen : -1;
  killed.output = run.output;
  return killed;
}

}  // namespace sorvin::testing
