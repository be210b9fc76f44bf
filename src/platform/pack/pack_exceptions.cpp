/*
 * Formats pack error texts and sends errors and work to the main thread through the installed main
 * executor. Without an executor, work runs at once and error texts go to standard error.
 */
#include "platform/pack/pack_exceptions.h"

#include <cstdio>

#include "platform/exec/main_executor.h"

namespace sorvin {

std::string FormatDspError(const std::string& text, std::uint32_t code, const std::string& reason) {
  char numbers[48];
  // The buffer holds two 32-bit numbers with their separators. For example, code 255 gives " - 255
  // - ff".
  std::snprintf(numbers, sizeof numbers, " - %u - %x", static_cast<unsigned>(code), static_cast<unsigned>(code));
  return text + numbers + (reason.empty() ? std::string() : " (" + reason + ")");
}

std::string exception_text(const std::exception_ptr& error) {
  try {
    // A null error skips the rethrow and yields "Unknown exception", as a non-std exception does.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "Unknown exception";
}

void post_thread_error(const std::string& text) {
  try {
    if (has_main_executor()) {
      // The text is captured by value, because the caller's string is gone by the time the posted
      // job throws.
      main_executor().post([text] { throw EDspException(text); });
      return;
    }
  } catch (const std::exception&) {
    // An executor uninstalled in between: fall through to standard error.
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

void run_on_main(std::function<void()> fn) {
  if (has_main_executor()) {
    MainExecutor& executor = main_executor();
    // Off the main thread the call is posted; on it, fn runs in place, before any jobs already
    // queued.
    if (!executor.is_main_thread()) {
      executor.post(std::move(fn));
      return;
    }
  }
  fn();
}

void post_to_main(std::function<void()> fn) {
  if (has_main_executor()) {
    main_executor().post(std::move(fn));
    return;
  }
  fn();
}

}  // namespace sorvin
