// pack_exceptions.h: the exceptions of the component pack and the thread rule every pack thread follows.
//
// EDspException carries the user's text. EDspDLLLoadError is raised when a component's library cannot be
// bound. Components raise them on the thread that met the failure; a pack thread (threaded filter, job
// thread, clock generator, sound device threads) catches whatever escapes at its top, hands the text to
// post_thread_error (which reaches the user through the main thread's handler boundary) and stops its stream.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace sorvin {

class EDspException : public std::runtime_error {
 public:
  explicit EDspException(const std::string& text) : std::runtime_error(text) {}
};

class EDspDLLLoadError : public EDspException {
 public:
  explicit EDspDLLLoadError(const std::string& text) : EDspException(text) {}
};

// "%s - %u - %x": the text, the code in unsigned decimal and in lower-case hexadecimal, as the components'
// unhandled error events raise it; a reason in words, when given, follows in brackets
// ("... - 28 - 1c (No space left on device)").
std::string FormatDspError(const std::string& text, std::uint32_t code, const std::string& reason = {});

// The text of an exception caught at a thread's top ("Unknown exception" for a non-std one).
std::string exception_text(const std::exception_ptr& error);

// Hands an error text to the user: posted to the main executor, where the handler boundary shows it (as an
// EDspException). Without an installed executor the text goes to standard error. Any thread; never throws.
void post_thread_error(const std::string& text);

// Runs fn on the main thread: posted when an executor is installed and the caller is not its main thread,
// at once otherwise (the caller is the main thread, or a tool runs without an executor). Never throws
// for the posting itself; an exception of fn when run at once passes to the caller.
void run_on_main(std::function<void()> fn);
// Always posts (runs at once only without an executor). Used where the order against other posts matters.
void post_to_main(std::function<void()> fn);

}  // namespace sorvin
