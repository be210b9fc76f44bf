/*
 * Runs an external program with its standard input, output and error connected to this process,
 * and drives all three from one thread. start spawns it with posix_spawnp and makes this side's
 * descriptors non-blocking. write_input feeds bytes through pump, which polls the input and both
 * outputs together, so the child is not stalled on a full output pipe while being fed. Output goes
 * to the sink as it arrives; error text is kept, up to its last 16 KiB, for messages(). finish
 * closes the input, drains both outputs and waits for the exit, and no ready descriptor within the
 * idle limit kills the child.
 */
#include "platform/media/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace sorvin::media {
namespace {

constexpr std::size_t kMessageLimit = 16 * 1024;

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

ChildProcess ChildProcess::start(const std::vector<std::string>& args, OutputSink sink,
                                 std::chrono::milliseconds idle_limit) {
  if (args.empty()) throw ChildProcessError("No program to start");
  // The input is a socket pair rather than a pipe so that a child that stops reading gives EPIPE on send
  // (MSG_NOSIGNAL) instead of a SIGPIPE that would end this whole process.
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  // Closes whichever of the six descriptors were created; entries still -1 are skipped.
  auto close_all = [&] {
    for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]})
      if (fd >= 0) ::close(fd);
  };
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
      pipe2(error, O_CLOEXEC) != 0) {
    const int e = errno;
    close_all();
    throw ChildProcessError(args[0] + ": " + system_text(e));
  }
  // The child's ends become its fds 0, 1 and 2 (dup2 clears close-on-exec there); every other descriptor
  // of ours is close-on-exec, so the child holds nothing else of this process.
  shutdown(input[1], SHUT_RD);
  // With both shutdowns the socket carries data one way only, from this process into the child's
  // standard input.
  shutdown(input[0], SHUT_WR);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, error[1], 2);
  // posix_spawnp takes mutable char* arguments, so argv points into a copy that lives until the
  // spawn returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and returns its error code instead of setting errno.
  const int spawn_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  // The child's ends were closed above in every case; holding the pipes' write ends would keep end
  // of file from ever arriving.
  if (spawn_error != 0) {
    ::close(input[1]);
    ::close(output[0]);
    ::close(error[0]);
    throw ChildProcessError(args[0] + ": " + system_text(spawn_error));
  }
  ChildProcess child;
  child.pid_ = pid;
  child.input_fd_ = input[1];
  child.output_fd_ = output[0];
  child.error_fd_ = error[0];
  child.sink_ = std::move(sink);
  child.idle_limit_ = idle_limit;
  // Non-blocking, so read_from drains until EAGAIN and send may take only part of the data.
  for (int fd : {child.input_fd_, child.output_fd_, child.error_fd_})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // A child this object already owns is killed and reaped first.
    release();
    pid_ = std::exchange(other.pid_, -1);
    input_fd_ = std::exchange(other.input_fd_, -1);
    output_fd_ = std::exchange(other.output_fd_, -1);
    error_fd_ = std::exchange(other.error_fd_, -1);
    sink_ = std::move(other.sink_);
    messages_ = std::move(other.messages_);
    idle_limit_ = other.idle_limit_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  kill();
  close_fd(input_fd_);
  close_fd(output_fd_);
  close_fd(error_fd_);
}

void ChildProcess::close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void ChildProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so the blocking waitpid returns once the child is gone and no zombie
  // remains; pid_ -1 makes later calls do nothing.
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void ChildProcess::read_from(int& fd, bool is_output) {
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (is_output) {
        if (sink_) sink_(buffer, static_cast<std::size_t>(n));
      } else {
        messages_.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        // The oldest bytes are dropped, e.g. 16,500 bytes keep the last 16,384.
        if (messages_.size() > kMessageLimit) messages_.erase(0, messages_.size() - kMessageLimit);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // At -1 the descriptor leaves pump's poll set; once input and both outputs are closed, pump
    // returns false.
    close_fd(fd);  // end of the pipe (or an error reading it)
    return;
  }
}

bool ChildProcess::pump(const std::uint8_t*& data, std::size_t& size) {
  pollfd fds[3];
  nfds_t count = 0;
  // The input is polled only while bytes remain, so fds[0] is the input exactly when writing is
  // true.
  const bool writing = size > 0 && input_fd_ >= 0;
  if (writing) fds[count++] = {input_fd_, POLLOUT, 0};
  const nfds_t first_read = count;
  if (output_fd_ >= 0) fds[count++] = {output_fd_, POLLIN, 0};
  if (error_fd_ >= 0) fds[count++] = {error_fd_, POLLIN, 0};
  if (count == 0) return false;
  int ready = 0;
  do {
    ready = poll(fds, count, static_cast<int>(idle_limit_.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) throw ChildProcessError(system_text(errno));
  if (ready == 0) {
    kill();
    // The limit is shown in whole seconds, e.g. 30000 ms reads 30 and 1500 ms reads 1.
    throw ChildProcessError("The program did not respond for " + std::to_string(idle_limit_.count() / 1000) +
                            " seconds and was ended");
  }
  // POLLERR and POLLHUP also lead to a send, so a broken input shows up as a send error instead of
  // being polled again and again.
  if (writing && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
    const ssize_t n = ::send(input_fd_, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // The child closed its input (it ended or refused the data): the caller learns why from finish().
      close_fd(input_fd_);
      size = 0;
      throw ChildProcessError("The program stopped reading its input");
    }
  }
  // Compared with the current members, since read_from may already have set one of them to -1.
  for (nfds_t i = first_read; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == output_fd_) read_from(output_fd_, true);
    else if (fds[i].fd == error_fd_) read_from(error_fd_, false);
  }
  return true;
}

void ChildProcess::write_input(const void* data, std::size_t size) {
  if (input_fd_ < 0) throw ChildProcessError("The program's input is closed");
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // pump returns false only when nothing is left to poll.
    if (!pump(bytes, size)) break;
  }
}

int ChildProcess::finish() {
  // Closing the input gives the child end of input so it can finish; the pump loop then runs until
  // both outputs are closed.
  close_fd(input_fd_);
  const std::uint8_t* none = nullptr;
  std::size_t zero = 0;
  while (pump(none, zero)) {
  }
  // -1 when no child is held, as after kill().
  if (pid_ <= 0) return -1;
  // The child has closed both of its output pipes, so it has ended or is about to; a child that lingers
  // past the idle limit anyway is killed (waiting on its pidfd keeps the wait bounded).
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  // When pidfd_open fails this wait is skipped and the waitpid below waits without a limit.
  if (pid_fd >= 0) {
    pollfd fd = {pid_fd, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&fd, 1, static_cast<int>(idle_limit_.count()));
    } while (ready < 0 && errno == EINTR);
    ::close(pid_fd);
    if (ready == 0) {
      kill();
      throw ChildProcessError("The program did not end and was killed");
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal is reported as 128 plus its number, e.g. 137 for SIGKILL (9).
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string ChildProcess::messages() const {
  std::string clean;
  clean.reserve(messages_.size());
  // Drop ANSI colour sequences (ESC [ ... letter) the tools add to their messages.
  for (std::size_t i = 0; i < messages_.size(); ++i) {
    // Skips from ESC [ to the first letter, and the loop's ++i then steps past that letter, e.g.
    // ESC [31m followed by Error leaves Error.
    if (messages_[i] == '\x1b' && i + 1 < messages_.size() && messages_[i + 1] == '[') {
      i += 2;
      while (i < messages_.size() && !((messages_[i] >= 'A' && messages_[i] <= 'Z') ||
                                       (messages_[i] >= 'a' && messages_[i] <= 'z')))
        ++i;
      continue;
    }
    clean += messages_[i];
  }
  return clean;
}

}  // namespace sorvin::media
