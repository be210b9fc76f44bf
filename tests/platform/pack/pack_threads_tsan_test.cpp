// The pack's threads: the threaded filter's queue, the job thread, the clock generator, the thread rule,
// and pins, mixer and meter used from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/pack/pack_exceptions.h"
#include "platform/pack/audio_mixer.h"
#include "platform/pack/common_filter.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/ppm_meter.h"
#include "platform/pack/pack_test_helpers.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;
using test::Make16;
using test::Recorder;
using test::Source;

// A filter whose buffers wait at a gate, so the queue can be filled on purpose.
class GatedFilter : public TSigCommonFilter {
 public:
  // Opens the gate before stopping the thread, so a worker waiting in FilterInternalOperation can
  // finish and Threaded(false) can join it. Stopping here, rather than leaving it to the base
  // destructor, keeps the worker from reaching the overrides once the derived part has been
  // destroyed.
  ~GatedFilter() override {
    open.store(true);
    Threaded(false);
  }
  std::atomic<bool> open{false};
  std::atomic<int> filtered{0};
  std::atomic<int> stops{0};
  std::atomic<bool> fail{false};

 protected:
  // Polls the gate every millisecond. With fail set, the buffer throws before it is counted, so
  // filtered counts only the buffers that passed.
  TSigAudioBuffer FilterInternalOperation(TSigAudioBuffer input) override {
    while (!open.load()) std::this_thread::sleep_for(1ms);
    if (fail.load()) throw EDspException("filter failed");
    ++filtered;
    return input;
  }
  // Counts stops after the base handling, so a test can see that exactly one stop came from a
  // failed buffer.
  void StreamStop() override {
    TSigCommonFilter::StreamStop();
    ++stops;
  }
};

TEST(ThreadedFilter, QueueOfFifteenBlocksTheSenderAndFlushDropsAtOnce) {
  Source source;
  GatedFilter filter;
  Recorder sink;
  filter.Threaded(true);
  Connect(source.Output, filter.InputPin());
  Connect(filter.OutputPin(), sink.Input);
  source.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  std::atomic<int> sent{0};
  std::thread sender([&] {
    // The thread takes the start job and then holds one buffer at the gate, so 15 more fill the queue.
    for (int i = 0; i < 18; ++i) {
      source.Output.SendData(Make16(44100, 2, {1, 2}));
      ++sent;
    }
  });
  // Waits up to five seconds for the queue to fill, then 50 ms more so that any send past the
  // limit would show in the count.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (filter.QueuedCount() < 15 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(filter.QueuedCount(), 15u);
  EXPECT_LT(sent.load(), 18);  // blocked
  filter.Flush();              // wakes the sender; its remaining buffers fit
  sender.join();
  filter.open.store(true);
  EXPECT_TRUE(filter.WaitIdle(5000));
  // Flush dropped the queued buffers, so fewer than the 18 sent reach the filter. The sink gets
  // exactly the filtered ones, because the filter returns its input unchanged.
  EXPECT_LT(filter.filtered.load(), 18);
  EXPECT_EQ(static_cast<int>(sink.buffers.size()), filter.filtered.load());
}

// The worker's exception is posted to the installed LoopExecutor instead of being raised on the
// worker thread. The inner block destroys the filter, which joins its thread, before the pending
// job is checked.
TEST(ThreadedFilter, AnEscapingExceptionReachesTheMainThreadAndStopsTheStream) {
  LoopExecutor loop;
  install_main_executor(&loop);
  std::string shown;
  Source source;
  {
    GatedFilter filter;
    filter.open.store(true);
    filter.fail.store(true);
    filter.Threaded(true);
    Connect(source.Output, filter.InputPin());
    source.Output.SendData(Make16(44100, 2, {1, 2}));
    ASSERT_TRUE(filter.WaitIdle(5000));
    EXPECT_EQ(filter.stops.load(), 1);
  }
  ASSERT_EQ(loop.pending(), 1u);
  // The error sink is set only now, so the text reaches it when run_pending runs the posted job.
  // The sink and the executor are cleared afterwards so later tests see no global state.
  set_error_sink([&](const std::string& text) { shown = text; });
  loop.run_pending();
  set_error_sink({});
  install_main_executor(nullptr);
  EXPECT_EQ(shown, "filter failed");
}

// One thread flips Enabled and QueueSize while the main thread runs 20 start/send/stop rounds, so
// that a race detector can watch both paths.
TEST(ThreadedFilter, StopWhileRunningAndSettersFromAnotherThread) {
  Source source;
  GatedFilter filter;
  filter.open.store(true);
  Recorder sink;
  filter.Threaded(true);
  Connect(source.Output, filter.InputPin());
  Connect(filter.OutputPin(), sink.Input);
  std::atomic<bool> done{false};
  std::thread toggler([&] {
    bool on = false;
    while (!done.load()) {
      filter.Enabled(on = !on);
      filter.QueueSize(on ? 3 : 15);
    }
  });
  for (int round = 0; round < 20; ++round) {
    source.Output.StartWave(MakeWaveFormat(44100, 16, 2));
    for (int i = 0; i < 10; ++i) source.Output.SendData(Make16(44100, 2, {1, 2}));
    source.Output.Stop();
  }
  done.store(true);
  toggler.join();
  filter.Threaded(false);  // joins while jobs may still be queued
  // The recorder's fields are written from the filter's thread, so they are read under its mutex.
  std::lock_guard lock(sink.mutex);
  EXPECT_FALSE(sink.starts.empty());
}

TEST(JobThread, RunsInOrderAndKeepsRunningAfterAnError) {
  std::vector<int> order;
  std::mutex m;
  std::atomic<int> errors{0};
  TPackJobThread jobs;
  jobs.OnError = [&] { ++errors; };
  for (int i = 0; i < 5; ++i)
    jobs.Post([&, i] {
      if (i == 2) throw EDspException("job failed");
      std::lock_guard l(m);
      order.push_back(i);
    });
  ASSERT_TRUE(jobs.WaitIdle(5000));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(errors.load(), 1);
}

TEST(ClockGenerator, TicksOnAbsoluteDeadlinesAndStops) {
  std::atomic<int> ticks{0};
  const auto start = std::chrono::steady_clock::now();
  // Given the code's 10 ms note, the period is in 100 ns units. Twenty ticks then take at least
  // 200 ms, and the test allows 1 ms of rounding.
  TPackClockGenerator clock(100000 /* 10 ms */, [&] { ++ticks; }, tpTimeCritical);
  while (ticks.load() < 20) std::this_thread::sleep_for(1ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  clock.Stop();
  const int after = ticks.load();
  // Thirty milliseconds is three periods, so a tick after Stop would show up. Ticks() must match
  // the count seen by the callback.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ticks.load(), after);
  EXPECT_GE(elapsed, 199ms);
  EXPECT_EQ(clock.Ticks(), static_cast<std::uint64_t>(after));
}

TEST(AudioMixer, PushAndPullFromTwoThreadsWhileCoefficientsChange) {
  Source pushed, pulled;
  TSigAudioMixer mixer(2);
  mixer.AudioFormat({44100, 2, 16, 3, 64});
  Recorder sink;
  TSigPPMMeter meter;
  Connect(pushed.Output, mixer.InputPins(0));
  Connect(pulled.Output, mixer.InputPins(1));
  Connect(mixer.OutputPin(), sink.Input);
  Connect(mixer.OutputPin(), meter.InputPin());
  // The pulled input sends a buffer only when a master pump reaches its source. The pushed input
  // sends buffers from its own thread, and a third thread cycles coefficients of 0, 0.5 and 1.0
  // over both channels.
  pulled.on_pull = [&] { return pulled.Output.SendData(Make16(44100, 2, std::vector<std::int16_t>(64, 7))); };
  pushed.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  pulled.Output.StartWave(MakeWaveFormat(22050, 16, 1));
  std::atomic<bool> done{false};
  std::thread pusher([&] {
    while (!done.load()) pushed.Output.SendData(Make16(44100, 2, std::vector<std::int16_t>(128, 3)));
  });
  std::thread changer([&] {
    for (int i = 0; !done.load(); ++i) mixer.Channels().Items(i % 2).Coefficient((i % 3) * 0.5);
  });
  // Two hundred pulls go upstream from the sink on the main thread. The test expects at least one
  // output buffer per pull.
  for (int i = 0; i < 200; ++i) {
    TPinMasterPumpOperation pull(nullptr);
    sink.Input.SendUpstream(pull);
  }
  mixer.Stop();  // releases a pusher waiting for room
  // done is set only after Stop, because a pusher blocked in SendData would never see the flag and
  // join would hang.
  done.store(true);
  pusher.join();
  changer.join();
  std::lock_guard lock(sink.mutex);
  EXPECT_GE(sink.buffers.size(), 200u);
}

}  // namespace
}  // namespace sorvin
