#include "platform/exec/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace sorvin {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr char kStop = 0;  // no signal has the number 0

// The write end of the live object's pipe, for the signal handler (signals are the process's, so is this).
std::atomic<int> signal_pipe{-1};

extern "C" void note_signal(int number) {
  const int saved_errno = errno;
  const int fd = signal_pipe.load();
  const char byte = static_cast<char>(number);
  if (fd >= 0) {
    // Nothing can be reported from here: a write that fails loses the signal.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void set_action(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls that a signal interrupts on the thread it lands on go on by themselves.
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  // A signal handler never waits: a pipe full of signals (it cannot be) would drop the rest.
  ::fcntl(write_fd_, F_SETFL, O_NONBLOCK);
  try {
    watcher_ = std::thread([this] { watch(); });
  } catch (...) {
    ::close(read_fd_);
    ::close(write_fd_);
    throw;
  }
  signal_pipe.store(write_fd_);
  for (int number : kSignals) set_action(number, note_signal);
}

TerminationSignals::~TerminationSignals() {
  for (int number : kSignals) set_action(number, SIG_DFL);
  signal_pipe.store(-1);
  [[maybe_unused]] const ssize_t written = ::write(write_fd_, &kStop, 1);
  watcher_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

void TerminationSignals::set_handler(std::function<void(int)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (received_ != 0 && handler_) handler_(received_);
}

int TerminationSignals::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void TerminationSignals::watch() {
  // Ends at the stop byte the destructor writes.
  for (;;) {
    char byte = kStop;
    const ssize_t count = ::read(read_fd_, &byte, 1);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0 || byte == kStop) return;
    const int number = static_cast<unsigned char>(byte);
    std::lock_guard lock(mutex_);
    if (received_ != 0) end_by_signal(number);
    received_ = number;
    if (handler_) handler_(number);
  }
}

void end_by_signal(int signal) {
  set_action(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  // Only a signal whose default action does not end the process gets here.
  std::_Exit(128 + signal);
}

}  // namespace sorvin
