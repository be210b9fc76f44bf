// font_warmup.h: loads the font configuration (fontconfig's settings and font cache) on a thread of its
// own while the toolkit connects to the display, so that the first text the window measures finds it
// loaded instead of loading it on the main thread then (a sixth of the start's own work).
//
// Qt's font database asks fontconfig for the same configuration; fontconfig is thread-safe and keeps one
// configuration per process, so a toolkit that asks before the thread has finished only loads it a second
// time. wait() blocks for at most kWaitMs; the thread is joined at destruction.
// Ownership: the object owns the thread. Threads: construct and wait() on the main thread. Nothing throws
// but the thread's own creation (std::system_error).
#pragma once

#include <chrono>
#include <future>
#include <thread>

namespace sorvin::ui {

class FontConfigWarmUp {
 public:
  // A font cache that fontconfig must first build (a fresh machine) may take seconds; the toolkit would
  // wait for the same work itself.
  static constexpr std::chrono::milliseconds kWaitMs{20000};

  FontConfigWarmUp();
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;
  ~FontConfigWarmUp() = default;

  // Until the configuration is loaded, at most kWaitMs. Once is enough; later calls return at once.
  void wait();

 private:
  std::future<void> loaded_;
  std::jthread loader_;  // last: joined before the future goes
};

}  // namespace sorvin::ui
