/*
 * Checks the tick clocks and the two event kinds. VirtualTickClock moves only when WaitTicks,
 * sleep_ms or advance is called. install_tick_clock swaps the clock that tick_clock() returns, and
 * passing nullptr brings back a SystemTickClock. AutoResetEvent keeps one set until a single wait
 * takes it, while ManualResetEvent lets every waiter through until reset. The threaded tests hand
 * sets back and forth between threads to show that none is lost.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/exec/event.h"
#include "platform/exec/tick_clock.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;

TEST(VirtualTickClock, MovesOnlyWhenToldAndWraps) {
  VirtualTickClock clock(0xFFFFFFF0u);
  EXPECT_EQ(clock.GetTickCount(), 0xFFFFFFF0u);
  // WaitTicks(n) moves the clock by n + 1, so the elapsed count is strictly greater than n. That
  // gives 101, then 5 from sleep_ms and 4 from advance, 110 in all.
  clock.WaitTicks(100);  // "advanced by more than 100"
  // Unsigned 32-bit subtraction gives the right difference even after the count wraps past zero.
  EXPECT_EQ(clock.GetTickCount() - 0xFFFFFFF0u, 101u);
  clock.sleep_ms(5);
  clock.advance(4);
  EXPECT_EQ(clock.GetTickCount(), 0xFFFFFFF0u + 110u);  // wrapped past zero
}

TEST(TickClockInstall, DefaultsToTheSystemClock) {
  VirtualTickClock fake(7);
  install_tick_clock(&fake);
  EXPECT_EQ(tick_clock().GetTickCount(), 7u);
  tick_clock().WaitTicks(500);
  // The wait went through tick_clock() to the installed fake: 7 + 500 + 1 = 508.
  EXPECT_EQ(fake.GetTickCount(), 508u);
  // Reset so that later tests do not reach a fake clock that is already destroyed.
  install_tick_clock(nullptr);
  EXPECT_NE(dynamic_cast<SystemTickClock*>(&tick_clock()), nullptr);
}

TEST(SystemTickClock, WaitTicksLastsMoreThanItsCount) {
  SystemTickClock clock;
  for (const uint32_t ms : {0u, 10u, 50u}) {
    const uint32_t start = clock.GetTickCount();
    const auto wall_start = std::chrono::steady_clock::now();
    clock.WaitTicks(ms);
    // Even WaitTicks(0) must let at least one tick pass.
    EXPECT_GT(clock.GetTickCount() - start, ms);
    EXPECT_LT(std::chrono::steady_clock::now() - wall_start, std::chrono::milliseconds(ms) + 2s);
  }
}

TEST(AutoResetEvent, OneSetReleasesOneWaitAndIsKeptUntilThen) {
  AutoResetEvent event;
  EXPECT_FALSE(event.wait_for(10u));
  event.set();  // before anyone waits: kept, not lost
  EXPECT_TRUE(event.wait_for(0u));
  // A successful wait consumes the set.
  EXPECT_FALSE(event.wait_for(0u)) << "cleared by the successful wait";
  event.set();
  event.reset();
  EXPECT_FALSE(event.wait_for(0u));
}

TEST(AutoResetEvent, EverySetBetweenThreadsIsSeenByTheWaiter) {
  AutoResetEvent request;
  AutoResetEvent reply;
  std::atomic<int> served{0};
  // The server wakes at least every 20 ms to check the stop token, which the jthread destructor
  // sets, so the thread can end.
  std::jthread server([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (request.wait_for(20ms)) {
        served.fetch_add(1);
        reply.set();
      }
    }
  });
  // 500 request/reply rounds; one lost set would leave a reply wait to time out.
  for (int i = 0; i < 500; ++i) {
    request.set();
    ASSERT_TRUE(reply.wait_for(10s)) << "round " << i;
  }
  EXPECT_EQ(served.load(), 500);
}

TEST(ManualResetEvent, ReleasesAllWaitersUntilReset) {
  ManualResetEvent gate;
  EXPECT_FALSE(gate.is_set());
  std::atomic<int> through{0};
  {
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 6; ++i) {
      waiters.emplace_back([&] {
        if (gate.wait_for(10s)) through.fetch_add(1);
      });
    }
    gate.set();
  }
  EXPECT_EQ(through.load(), 6);
  EXPECT_TRUE(gate.wait_for(0u)) << "stays set";
  gate.reset();
  EXPECT_FALSE(gate.wait_for(std::chrono::milliseconds(5)));
}

}  // namespace
}  // namespace sorvin
