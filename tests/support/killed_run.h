// killed_run.h: runs a program and kills it with SIGKILL (as kill -9 does) once a file it writes has grown
// past a size, for the tests of what a killed job leaves behind. Bounded: a program that ends by itself
// first is reported as not killed, and one that never gets there is killed after `limit` all the same.
// Header-only.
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

// argv[0] is a path; `environment` ("NAME=VALUE") is added to this process's own environment.
inline KilledRun run_and_kill_when_grown(std::vector<std::string> argv, const std::vector<std::string>& environment,
                                         const std::string& watched, std::int64_t size,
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
  KilledRun run;
  if (spawn_error != 0) throw std::runtime_error("cannot start " + argv[0]);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    struct stat info {};
    const bool grown = ::stat(watched.c_str(), &info) == 0 && info.st_size >= size;
    if (grown || std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.killed = grown && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      run.size_at_kill = grown ? info.st_size : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::ifstream in(log_name, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(log_name);
  return run;
}

}  // namespace sorvin::testing
