// TerminationSignals: the first SIGTERM or SIGINT is only noted and handed to the handler (also to one set
// later), the process goes on; a second ends it at once, by that signal, as end_by_signal does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/exec/termination_signals.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;

// Waits (at most 5 s) until `value` is not 0.
int wait_for(const std::atomic<int>& value) {
  for (int i = 0; i < 5000 && value.load() == 0; ++i) std::this_thread::sleep_for(1ms);
  return value.load();
}

TEST(TerminationSignals, TheFirstSignalIsHandedOnAndTheSecondEndsTheProcessByItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TerminationSignals termination;
        std::atomic<int> handled{0};
        termination.set_handler([&handled](int number) { handled = number; });
        ::kill(::getpid(), SIGTERM);
        if (wait_for(handled) != SIGTERM || termination.received() != SIGTERM) std::_Exit(1);
        ::kill(::getpid(), SIGINT);
        std::this_thread::sleep_for(5s);
        std::_Exit(2);
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EXIT(
      {
        TerminationSignals termination;
        ::kill(::getpid(), SIGINT);
        std::atomic<int> received{0};
        for (int i = 0; i < 5000 && termination.received() == 0; ++i) std::this_thread::sleep_for(1ms);
        termination.set_handler([&received](int number) { received = number; });  // runs at once
        if (received.load() != SIGINT) std::_Exit(1);
        end_by_signal(termination.received());
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// Without a TerminationSignals the signals keep their default actions.
TEST(TerminationSignals, GoneItLeavesTheDefaultActions) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { TerminationSignals termination; }
        ::kill(::getpid(), SIGTERM);
        std::this_thread::sleep_for(5s);
        std::_Exit(2);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace sorvin
