// tick_clock.h: the millisecond tick counter and the short waits of the program.
// GetTickCount() is a 32-bit count of milliseconds that wraps (as the system's tick counter does).
// WaitTicks(N) returns once the counter has advanced by more than N; sleep_ms(N) sleeps N ms. The system
// clock sleeps (never spins); the virtual clock advances itself instantly, so tests run without waiting.
// Ownership: main() or a test installs a clock (borrowed); nullptr restores the system clock. Both clocks
// may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace sorvin {

class TickClock {
 public:
  virtual ~TickClock();
  virtual uint32_t GetTickCount() = 0;
  // Blocks until GetTickCount() has advanced by more than `ms` since the call.
  virtual void WaitTicks(uint32_t ms) = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
};

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC), truncated to 32 bits.
class SystemTickClock final : public TickClock {
 public:
  uint32_t GetTickCount() override;
  void WaitTicks(uint32_t ms) override;
  void sleep_ms(uint32_t ms) override;
};

// A clock that only moves when told to: advance(ms), and by WaitTicks (ms + 1) and sleep_ms (ms).
class VirtualTickClock final : public TickClock {
 public:
  explicit VirtualTickClock(uint32_t start_ms = 0) : now_ms_(start_ms) {}
  uint32_t GetTickCount() override { return now_ms_.load(); }
  void WaitTicks(uint32_t ms) override { advance(ms + 1); }
  void sleep_ms(uint32_t ms) override { advance(ms); }
  void advance(uint32_t ms) { now_ms_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_ms_;
};

// The installed clock, or a process-wide SystemTickClock when none is installed.
TickClock& tick_clock();
void install_tick_clock(TickClock* clock);

}  // namespace sorvin
