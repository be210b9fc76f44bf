/*
 * Checks LoopExecutor and the handler boundary. Any thread may post, and posted work runs only on
 * the executor's main thread, in posting order for each poster. run_until pumps until its
 * predicate holds or the time runs out, and run_pending runs only what was queued when it was
 * called. The boundary turns Abort into silence and other exceptions into messages for the error
 * sink. The global main executor can be installed and cleared, and without one main_executor
 * throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;

// Collects what reaches the error sink during one test.
class SinkCapture {
 public:
  // The mutex guards messages_ in case the sink is called from a thread other than the reader's.
  SinkCapture() {
    set_error_sink([this](const std::string& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    });
  }
  // Clearing the sink keeps the global from calling a lambda whose captured this is gone.
  ~SinkCapture() { set_error_sink({}); }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

TEST(LoopExecutor, PostsFromManyThreadsRunOnTheMainThreadInOrderPerPoster) {
  LoopExecutor executor;
  constexpr int kPosters = 8;
  constexpr int kPostsEach = 500;
  // No lock is needed because posted tasks run only on the main thread; running one elsewhere
  // would also count in off_main.
  std::vector<int> next_expected(kPosters, 0);  // touched only on the main thread
  int out_of_order = 0;
  int off_main = 0;
  int ran = 0;
  {
    std::vector<std::jthread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kPostsEach; ++i) {
          // Each poster sends indices 0 to 499 in order, so any reordering within one poster shows
          // in out_of_order.
          executor.post([&, p, i] {
            if (!executor.is_main_thread()) ++off_main;
            if (next_expected[p] != i) ++out_of_order;
            next_expected[p] = i + 1;
            ++ran;
          });
        }
      });
    }
    // The predicate reads ran on the main thread, the same thread the tasks write it on. Leaving
    // the scope then joins the posters.
    EXPECT_TRUE(executor.run_until([&] { return ran == kPosters * kPostsEach; }, 20s));
  }
  EXPECT_EQ(ran, kPosters * kPostsEach);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(off_main, 0);
  EXPECT_EQ(executor.pending(), 0u);
}

TEST(LoopExecutor, RunUntilTimesOutWhenNothingArrives) {
  LoopExecutor executor;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(executor.run_until([] { return false; }, 50ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 50ms);
  EXPECT_LT(waited, 5s);
  // The predicate is checked before the first wait, so a zero timeout still returns true.
  EXPECT_TRUE(executor.run_until([] { return true; }, 0ms)) << "done before the first wait";
}

TEST(LoopExecutor, RunUntilWakesForALatePost) {
  LoopExecutor executor;
  std::atomic<bool> done{false};
  std::jthread late([&] {
    std::this_thread::sleep_for(20ms);
    executor.post([&] { done = true; });
  });
  EXPECT_TRUE(executor.run_until([&] { return done.load(); }, 10s));
}

TEST(LoopExecutor, RunPendingRunsOnlyWhatWasQueued) {
  LoopExecutor executor;
  int ran = 0;
  executor.post([&] {
    ++ran;
    // Work posted during a pump is left for the next run_pending, so each call returns 1.
    executor.post([&] { ++ran; });  // queued for the next pump
  });
  EXPECT_EQ(executor.run_pending(), 1u);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(executor.run_pending(), 1u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(executor.run_pending(), 0u);
  // Any other thread is not the main thread; the jthread joins at the end of the test.
  std::jthread other([&] { EXPECT_FALSE(executor.is_main_thread()); });
}

// Abort adds no message. A runtime_error passes on its text, and a non-exception throw becomes
// "Unknown exception". The loop runs on, so all four tasks are counted.
TEST(HandlerBoundary, AbortIsSilentOtherErrorsReachTheSinkAndTheLoopGoesOn) {
  SinkCapture sink;
  LoopExecutor executor;
  int after = 0;
  executor.post([] { Abort(); });
  executor.post([] { throw std::runtime_error("File name is not assigned."); });
  executor.post([] { throw 42; });
  executor.post([&] { ++after; });
  EXPECT_EQ(executor.run_pending(), 4u);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(sink.messages(), (std::vector<std::string>{"File name is not assigned.", "Unknown exception"}));
}

// There is no assertion: the test passes if no exception leaves run_handler even when the sink
// itself throws.
TEST(HandlerBoundary, AThrowingSinkDoesNotEscape) {
  set_error_sink([](const std::string&) { throw std::runtime_error("sink broke"); });
  run_handler([] { throw std::runtime_error("x"); });  // falls back to standard error
  set_error_sink({});
  SUCCEED();
}

TEST(MainExecutorInstall, ThrowsWithoutAnExecutorAndReachesTheInstalledOne) {
  install_main_executor(nullptr);
  EXPECT_FALSE(has_main_executor());
  EXPECT_THROW(main_executor(), std::logic_error);
  LoopExecutor executor;
  install_main_executor(&executor);
  std::atomic<bool> ran{false};
  // join ensures the post has happened before run_until starts pumping.
  std::jthread worker([&] { main_executor().post([&] { ran = true; }); });
  worker.join();
  EXPECT_TRUE(executor.run_until([&] { return ran.load(); }, 10s));
  // Cleared so that later tests do not reach this executor after it is destroyed.
  install_main_executor(nullptr);
}

}  // namespace
}  // namespace sorvin
