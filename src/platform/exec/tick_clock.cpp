/*
 * tick_clock() reads a borrowed atomic pointer and falls back to a function-local SystemTickClock.
 * The system ticks are CLOCK_MONOTONIC milliseconds cut to 32 bits.
 */
#include "platform/exec/tick_clock.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace sorvin {

namespace {
std::atomic<TickClock*> g_clock{nullptr};  // borrowed; nullptr = the system clock

SystemTickClock& system_clock() {
  static SystemTickClock clock;
  return clock;
}
}  // namespace

TickClock::~TickClock() = default;

uint32_t SystemTickClock::GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // This is computed in 64 bits, so only the final cast wraps, about every 49.7 days.
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SystemTickClock::WaitTicks(uint32_t ms) {
  // Unsigned differences survive the 32-bit wrap of the counter.
  const uint32_t start = GetTickCount();
  for (;;) {
    const uint32_t elapsed = GetTickCount() - start;
    if (elapsed > ms) return;
    // It sleeps the remaining time plus one, because the counter must pass ms rather than just
    // reach it; an early wake-up loops again. Example: ms 10 with elapsed 4 sleeps 7.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms - elapsed + 1));
  }
}

void SystemTickClock::sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TickClock& tick_clock() {
  TickClock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : system_clock();
}

void install_tick_clock(TickClock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace sorvin
