#include "platform/exec/handler_boundary.h"

#include <cstdio>
#include <mutex>

namespace sorvin {

namespace {

std::mutex g_sink_mutex;  // guards g_sink
std::function<void(const std::string&)> g_sink;

void report(const std::string& message) noexcept {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  try {
    if (sink) {
      sink(message);
      return;
    }
  } catch (...) {
    // A failing sink must not break the boundary; fall back to standard error below.
  }
  std::fprintf(stderr, "%s\n", message.c_str());
}

}  // namespace

void Abort() { throw EAbort(); }

void run_handler(const std::function<void()>& fn) noexcept {
  try {
    if (fn) fn();
  } catch (const EAbort&) {
    // Silent abort: the handler has already shown what it had to say.
  } catch (const std::exception& error) {
    report(error.what());
  } catch (...) {
    report("Unknown exception");
  }
}

void set_error_sink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

}  // namespace sorvin
