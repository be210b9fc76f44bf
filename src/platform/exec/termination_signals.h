// termination_signals.h: SIGTERM and SIGINT (a logout, `kill`, Ctrl+C) end a program the orderly way.
//
// Usage, early in main():
//   TerminationSignals signals;                           // from here on neither signal ends the process
//   signals.set_handler([&](int) { loop.wake(); });       // ask for the orderly end
//   ...the job stops, its part files go, the window closes as Quit does...
//   if (signals.received() != 0) end_by_signal(signals.received());
// While a TerminationSignals lives, the first SIGTERM or SIGINT is only noted: the signal handler writes its
// number into a pipe (the one thing it does, and safe in a signal handler), and a thread of this object's
// own reads it and calls the handler there. A second signal ends the process at once, by that signal
// (end_by_signal): whoever sent it asked twice. The signals are caught, not blocked, so programs this one
// starts get their default actions back at exec.
// Ownership: one per process (the signal handlers are the process's); made by main() and kept until the
// program ends. Threads: construct and destroy on the main thread; set_handler and received on any. Throws
// std::system_error when the pipe or the thread cannot be made.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace sorvin {

class TerminationSignals {
 public:
  TerminationSignals();
  // The signals' default actions come back, and the thread ends.
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // `handler(number)` runs on this object's thread when the first signal comes; when one came already, it
  // runs at once, on the caller's thread. The handler must be short and must not call set_handler; an
  // empty one (the default) only lets received() tell. Returns once a handler call under way has ended,
  // so that what the old handler used may go.
  void set_handler(std::function<void(int)> handler);
  // The first signal that came (SIGTERM or SIGINT), or 0.
  int received() const;

 private:
  void watch();

  int read_fd_ = -1;
  int write_fd_ = -1;
  mutable std::mutex mutex_;  // guards received_ and handler_, and is held while the handler runs
  int received_ = 0;
  std::function<void(int)> handler_;
  std::thread watcher_;  // last: it uses everything above
};

// Ends the process at once by `signal`, with the signal's default action, so that its parent sees the
// signal as the cause (a shell then prints "Terminated" and takes 128 + the number as the status). Nothing
// else runs. Any thread.
[[noreturn]] void end_by_signal(int signal);

}  // namespace sorvin
