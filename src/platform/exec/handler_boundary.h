// handler_boundary.h: the boundary every main-thread handler (control event, timer tick, posted event) runs
// inside. A silent abort (EAbort, raised by Abort()) ends the handler quietly; any other exception's text goes
// to the error sink (the app installs a message box; the default writes to standard error). Nothing escapes.
// run_handler may be called on any thread, though handlers belong on the main thread; the sink is called on
// the thread that ran the handler. set_error_sink is meant for start-up and test set-up.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace sorvin {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] void Abort();

// Runs fn; EAbort ends it quietly, other exceptions go to the error sink with their what() text
// ("Unknown exception" for a non-std exception).
void run_handler(const std::function<void()>& fn) noexcept;

// Replaces the sink; an empty function restores the default (standard error).
void set_error_sink(std::function<void(const std::string&)> sink);

}  // namespace sorvin
