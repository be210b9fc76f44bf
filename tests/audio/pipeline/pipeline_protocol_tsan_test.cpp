// The worker and dispatcher protocol under load: run/stop stress, pause and resume, stop while paused,
// runs that follow each other at once, late done events, outputs destroyed with events in flight, handlers
// that throw. Runs under ThreadSanitizer in CI; iteration counts stay modest and every wait is bounded.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/pipeline/event_handler.h"
#include "pipeline_test_doubles.h"
#include "platform/exec/handler_boundary.h"

namespace sorvin::test {
namespace {

class PipelineProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    set_error_sink([this](const std::string& text) {
      std::lock_guard lock(errors_mutex);
      errors.push_back(text);
    });
  }
  void TearDown() override { set_error_sink({}); }

  std::vector<std::string> error_texts() {
    std::lock_guard lock(errors_mutex);
    return errors;
  }

  HandPumpedExecutor executor;
  std::mutex errors_mutex;
  std::vector<std::string> errors;
};

TEST_F(PipelineProtocol, RunStopStressNeverDeliversOnDoneForAStoppedRun) {
  MemoryReader reader(MemoryFile::frames(20000));
  MemoryWriter writer;
  writer.block_bytes = 256;
  int done_calls = 0;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetOnProgress([](TAudioOutput& sender) { (void)sender.Progress(); });
  writer.SetInput(&reader);
  for (int i = 0; i < 60; ++i) {
    writer.Run();
    if (i % 3 == 1) std::this_thread::yield();
    if (i % 3 == 2) writer.Pause();
    writer.Stop(false);
    ASSERT_FALSE(writer.IsBusy()) << i;
    ASSERT_EQ(writer.Status(), TOutputStatus::tosIdle);
    executor.run_pending();
  }
  executor.run_pending();
  EXPECT_EQ(done_calls, 0);
  EXPECT_EQ(writer.prepares, 60);
  EXPECT_EQ(writer.dones, 60);
}

TEST_F(PipelineProtocol, ARunRightAfterTheDoneStepIsNeverLost) {
  // A Run that comes after Busy was cleared but before the worker went back to sleep must start a job
  // (the wake-up is a predicate, not a signal that can be missed).
  MemoryReader reader(MemoryFile::frames(64));
  MemoryWriter writer;
  Signal finished;
  writer.SetOnSyncDone([&](TAudioOutput&) { finished.set(); });
  writer.SetInput(&reader);
  constexpr int kRuns = 150;
  for (int i = 0; i < kRuns; ++i) {
    writer.Run();
    ASSERT_TRUE(finished.wait_count(i + 1)) << "run " << i << " never ended";
    // The done step has cleared Busy before OnSyncDone: Run again at once.
    ASSERT_TRUE(executor.run_until([&] { return !writer.IsBusy(); }, 5s));
  }
  EXPECT_EQ(writer.prepares, kRuns);
  writer.Stop(false);
}

TEST_F(PipelineProtocol, ALateDoneEventOfAnEarlierRunLeavesTheNextRunBusy) {
  MemoryReader reader(MemoryFile::frames(64));
  MemoryWriter writer;
  int done_calls = 0;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  Gate gate;  // open for the first run of each pair, closed for the second
  writer.round_hook = [&] { gate.pass(); };
  for (const bool stop_between : {false, true}) {
    SCOPED_TRACE(stop_between);
    done_calls = 0;
    gate.open();
    const std::size_t posted_before = executor.posted();
    writer.Run();
    // The first run's done event (no progress handler: the only event) reaches the main thread's queue.
    ASSERT_TRUE(executor.wait_posted(posted_before + 1));
    if (stop_between) writer.Stop(false);  // cancels it: its OnDone must not come
    gate.close();
    writer.Run();
    ASSERT_TRUE(gate.wait_arrival());
    executor.run_pending();  // the late done event of the first run
    EXPECT_TRUE(writer.IsBusy());
    EXPECT_EQ(writer.Status(), TOutputStatus::tosPlaying);
    EXPECT_EQ(done_calls, stop_between ? 0 : 1);
    gate.open();
    ASSERT_TRUE(executor.run_until([&] { return done_calls == (stop_between ? 1 : 2); }));
    EXPECT_FALSE(writer.IsBusy());
  }
}

TEST_F(PipelineProtocol, PauseAndResumeRepeatedlyThenFinish) {
  MemoryFile file = MemoryFile::frames(200000);
  MemoryReader reader(file);
  MemoryWriter writer;
  writer.block_bytes = 128;
  int done_calls = 0;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  Gate gate;
  int runs = 0;
  ASSERT_TRUE(run_and_pause(writer, gate, runs));
  for (int i = 0; i < 25; ++i) {
    const std::int64_t position = reader.Position();
    std::this_thread::yield();
    EXPECT_EQ(reader.Position(), position);  // nothing is read while paused
    writer.Resume();
    EXPECT_NE(writer.Status(), TOutputStatus::tosPaused);
    writer.Pause();  // may meet the end of the job, which is fine
    if (writer.Status() != TOutputStatus::tosPaused) break;
  }
  if (writer.Status() == TOutputStatus::tosPaused) writer.Resume();
  ASSERT_TRUE(executor.run_until([&] { return done_calls == 1; }));
  EXPECT_EQ(writer.written, file.pcm);
  EXPECT_GE(reader.resumes, 1);
}

TEST_F(PipelineProtocol, StopWhilePausedEndsTheRun) {
  MemoryReader reader(MemoryFile::frames(200000));
  MemoryWriter writer;
  writer.block_bytes = 64;
  int done_calls = 0;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  Gate gate;
  int runs = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(run_and_pause(writer, gate, runs)) << i;
    const std::int64_t paused_at = reader.Position();
    writer.Stop(i % 2 == 0 ? false : true);
    if (i % 2 == 1) ASSERT_TRUE(executor.run_until([&] { return done_calls == (i + 1) / 2; }));
    ASSERT_TRUE(executor.run_until([&] { return !writer.IsBusy(); }));
    // The stopped run read nothing more after its pause (its last round runs with Abort set).
    EXPECT_EQ(static_cast<std::int64_t>(writer.written.size()), paused_at);
  }
  executor.run_pending();
  EXPECT_EQ(done_calls, 10);  // only the asynchronous stops
}

TEST_F(PipelineProtocol, DestroyingAnOutputNeutralisesItsEventsInFlight) {
  MemoryReader reader(MemoryFile::frames(20000));
  std::atomic<int> handler_calls{0};
  for (int i = 0; i < 30; ++i) {
    const std::size_t posted_before = executor.posted();
    {
      auto writer = std::make_unique<MemoryWriter>();
      writer->block_bytes = 512;
      writer->SetOnDone([&](TAudioOutput&) { ++handler_calls; });
      writer->SetOnProgress([&](TAudioOutput& sender) {
        (void)sender.Progress();
        ++handler_calls;
      });
      writer->SetInput(&reader);
      writer->Run();
      if (i % 2 == 0) {
        // Wait until progress (or done) events are queued on the main thread, then destroy.
        ASSERT_TRUE(executor.wait_posted(posted_before + 1));
      }
    }
    executor.run_pending();  // every event of the destroyed output must be dropped
  }
  EXPECT_EQ(handler_calls.load(), 0);
  EXPECT_TRUE(error_texts().empty());
}

TEST_F(PipelineProtocol, DestroyingASenderWaitsForItsNonGuiHandler) {
  for (int i = 0; i < 20; ++i) {
    auto writer = std::make_unique<MemoryWriter>();
    Signal started;
    Gate gate;
    std::atomic<bool> handler_left{false};
    std::atomic<bool> destroyed{false};
    PostNonGuiEvent(*writer, [&](EventSender& sender) {
      EXPECT_FALSE(destroyed.load());
      EXPECT_NE(dynamic_cast<MemoryWriter*>(&sender), nullptr);
      started.set();
      if (i % 2 == 0) gate.pass();
      handler_left = true;
    });
    if (i % 2 == 0) {
      // The handler is running on the dispatcher: destruction waits until it has left.
      ASSERT_TRUE(started.wait_count(1));
      std::thread opener([&] {
        std::this_thread::yield();
        gate.open();
      });
      writer.reset();
      EXPECT_TRUE(handler_left.load());
      opener.join();
    } else {
      // Queued or running: either it never runs, or it has finished when reset returns.
      writer.reset();
    }
    destroyed = true;
  }
}

TEST_F(PipelineProtocol, AThrowingHandlerDoesNotEndTheDispatcher) {
  MemoryReader reader(MemoryFile::frames(20000));
  MemoryWriter thrower;
  MemoryWriter other;
  MemoryReader other_reader(MemoryFile::frames(2000));
  int done_calls = 0;
  thrower.SetOnProgress([](TAudioOutput&) { throw std::runtime_error("progress handler failed"); });
  thrower.SetOnDone([&](TAudioOutput&) {
    ++done_calls;
    throw std::runtime_error("done handler failed");
  });
  other.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  thrower.SetInput(&reader);
  other.SetInput(&other_reader);
  for (int i = 0; i < 5; ++i) {
    thrower.Run();
    ASSERT_TRUE(executor.run_until([&] { return done_calls == 2 * i + 1; }));
    other.Run();
    ASSERT_TRUE(executor.run_until([&] { return done_calls == 2 * i + 2; }));
  }
  const auto texts = error_texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "done handler failed"), 5);
  EXPECT_GE(std::count(texts.begin(), texts.end(), "progress handler failed"), 5);
}

TEST_F(PipelineProtocol, TwoOutputsRunTogetherOnOneDispatcher) {
  MemoryFile file_a = MemoryFile::frames(30000);
  MemoryFile file_b = MemoryFile::frames(25000);
  MemoryReader reader_a(file_a);
  MemoryReader reader_b(file_b);
  MemoryWriter a;
  MemoryWriter b;
  int done_a = 0;
  int done_b = 0;
  a.SetOnDone([&](TAudioOutput&) { ++done_a; });
  b.SetOnDone([&](TAudioOutput&) { ++done_b; });
  a.SetInput(&reader_a);
  b.SetInput(&reader_b);
  for (int i = 1; i <= 5; ++i) {
    a.Run();
    b.Run();
    ASSERT_TRUE(executor.run_until([&] { return done_a == i && done_b == i; }));
    EXPECT_EQ(a.written, file_a.pcm);
    EXPECT_EQ(b.written, file_b.pcm);
  }
}

// An input that goes away while outputs hold it: the running output stops before the reader's parts go,
// the idle one lets go of it, and an output destroyed earlier is no longer told (ASan/TSan see a dangling
// borrow as a use after free).
TEST_F(PipelineProtocol, AnInputThatGoesAwayIsLetGoByEveryOutputHoldingIt) {
  MemoryWriter running;
  MemoryWriter idle;
  auto gone_first = std::make_unique<MemoryWriter>();
  auto reader = std::make_unique<MemoryReader>(MemoryFile::frames(2'000'000));
  running.block_bytes = 256;
  Signal pulling;
  running.round_hook = [&] { pulling.set(); };
  int done_calls = 0;
  running.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  running.SetInput(reader.get());
  idle.SetInput(reader.get());
  gone_first->SetInput(reader.get());
  gone_first.reset();
  running.Run();
  ASSERT_TRUE(pulling.wait_count(3));
  reader.reset();
  EXPECT_EQ(running.Input(), nullptr);
  EXPECT_EQ(idle.Input(), nullptr);
  EXPECT_FALSE(running.IsBusy());
  EXPECT_EQ(running.dones, 1);
  EXPECT_LT(running.written.size(), 2'000'000u * 4);
  executor.run_pending();
  EXPECT_EQ(done_calls, 0);  // ended like a synchronous stop
  EXPECT_THROW(running.Run(), EAudioException);  // "Input is not assigned"
}

// The worker's nice value follows ThreadPriority: set before the first run, and again while it sleeps.
// Making a thread nicer is always allowed, so the check holds without any right.
TEST_F(PipelineProtocol, ThreadPriorityGivesTheWorkerItsNiceValue) {
  MemoryReader reader(MemoryFile::frames(4000));
  MemoryWriter writer;
  std::atomic<int> worker_nice{1000};
  writer.round_hook = [&] { worker_nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id())); };
  int done_calls = 0;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  EXPECT_EQ(writer.ThreadPriority(), tpNormal);
  writer.ThreadPriority(tpLower);
  writer.Run();
  ASSERT_TRUE(executor.run_until([&] { return done_calls == 1; }));
  EXPECT_EQ(worker_nice.load(), thread_nice_value(tpLower));
  writer.ThreadPriority(tpLowest);
  EXPECT_EQ(writer.ThreadPriority(), tpLowest);
  writer.Run();
  ASSERT_TRUE(executor.run_until([&] { return done_calls == 2; }));
  EXPECT_EQ(worker_nice.load(), thread_nice_value(tpLowest));
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id())), thread_nice_value(tpNormal));
}

}  // namespace
}  // namespace sorvin::test
