// The Ogg playback chain on its real threads: the decompressor threaded with its own clock pulling the
// player, while another thread pulls from downstream at the same time; then stop and close while pulls
// run. Nothing races, deadlocks or outlives what it uses.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_decompressor.h"
#include "ogg_test_support.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

class PullingSink : public TLockComponent {
 public:
  PullingSink() {
    Input.OnNotify = [this](TPinOperation& op) {
      if (auto* b = op.As<TPinSuppliedBufferOperation>()) frames += b->Buffer.Frames();
      if (op.Is<TPinStopOperation>()) stopped = true;
      return true;
    };
  }
  bool pull() {
    TPinMasterPumpOperation op(this);
    return Input.SendUpstream(op);
  }
  TAudioSinkPin Input{this};
  std::atomic<std::size_t> frames{0};
  std::atomic<bool> stopped{false};
};

class OggChainThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string wav = dir_.file("in.wav");
    ogg_ = dir_.file("in.ogg");
    ogg_test::make_sine_wav(wav, 16, 2, 1.0, 44100);
    ASSERT_TRUE(ogg_test::tool_ok({"oggenc", "-Q", "-o", ogg_, wav}));
    install_main_executor(&executor_);
  }
  void TearDown() override {
    executor_.run_pending();
    install_main_executor(nullptr);
  }
  ogg_test::TempDir dir_;
  std::string ogg_;
  LoopExecutor executor_;
};

TEST_F(OggChainThreads, ClockAndDownstreamPullAtOnceThenTheStreamEnds) {
  TSigOggPlayer player;
  TSigVorbisDecompressor decompressor;
  PullingSink sink;
  player.Enabled(false);
  TSigAudioFormat format;
  format.SampleRate = 44100;
  format.BufferSize = 4096;
  decompressor.AudioFormat(format);
  decompressor.ThreadPriority(tpTimeCritical);
  decompressor.Threaded(true);
  Connect(player.OutputPin(), decompressor.InputPin());
  Connect(decompressor.OutputPin(), sink.Input);
  player.FileName(ogg_);
  player.Start();
  EXPECT_TRUE(decompressor.IsPump());
  std::atomic<bool> done{false};
  std::jthread puller([&] {
    while (!done) {
      sink.pull();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_TRUE(executor_.run_until([&] { return !player.Opened(); }, std::chrono::seconds(30)));
  done = true;
  puller.join();
  decompressor.WaitIdle(5000);
  EXPECT_TRUE(sink.stopped);
  EXPECT_EQ(sink.frames, static_cast<std::size_t>(44100));
}

// The end of a file pulled on another thread hands its stop to the main thread. When the window has closed
// that file and opened the next one before the stop runs, the stop belongs to the closed file: the next
// one plays on, from its first packet to its own end.
TEST_F(OggChainThreads, AStopLeftByAnEndedFileDoesNotEndTheNextOne) {
  TSigOggPlayer player;
  TSigVorbisDecompressor decompressor;
  PullingSink sink;
  player.Enabled(false);
  decompressor.InternalClock(false);
  TSigAudioFormat format;
  format.SampleRate = 44100;
  format.BufferSize = 4096;
  decompressor.AudioFormat(format);
  Connect(player.OutputPin(), decompressor.InputPin());
  Connect(decompressor.OutputPin(), sink.Input);
  int stops = 0;
  player.OnStop = [&](TLockComponent*) { ++stops; };
  const auto pull_to_the_end_elsewhere = [&] {
    std::jthread puller([&] {
      for (int i = 0; i < 10000 && decompressor.Pump(); ++i) {
      }
    });
  };
  player.FileName(ogg_);
  player.Start();
  pull_to_the_end_elsewhere();
  ASSERT_EQ(player.Sample(), player.StopSample());
  EXPECT_GT(executor_.pending(), 0u);  // the end's stop waits for the main thread
  // As the window does at a track end: close, then the next entry (the same file again).
  player.Close();
  player.FileName("");
  sink.frames = 0;
  player.FileName(ogg_);
  player.Start();
  const int stops_before = stops;
  executor_.run_pending();
  EXPECT_EQ(stops, stops_before) << "the first file's stop ended the second";
  ASSERT_TRUE(player.Opened());
  ASSERT_TRUE(player.Enabled());
  pull_to_the_end_elsewhere();
  EXPECT_TRUE(executor_.run_until([&] { return !player.Opened(); }, std::chrono::seconds(10)));
  EXPECT_EQ(sink.frames, static_cast<std::size_t>(44100));
  EXPECT_EQ(stops, stops_before + 1);
}

TEST_F(OggChainThreads, StopAndCloseWhilePulling) {
  for (int round = 0; round < 3; ++round) {
    TSigOggPlayer player;
    TSigVorbisDecompressor decompressor;
    PullingSink sink;
    player.Enabled(false);
    player.Loop(true);
    TSigAudioFormat format;
    format.SampleRate = 48000;
    format.BufferSize = 512;
    decompressor.AudioFormat(format);
    decompressor.Threaded(true);
    Connect(player.OutputPin(), decompressor.InputPin());
    Connect(decompressor.OutputPin(), sink.Input);
    player.FileName(ogg_);
    player.Start();
    std::atomic<bool> done{false};
    std::jthread puller([&] {
      while (!done) sink.pull();
    });
    for (int i = 0; i < 4000 && sink.frames < 20000u; ++i) {
      executor_.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (round == 0) player.Pause();
    if (round == 1) player.Stop();
    player.Close();
    executor_.run_pending();
    done = true;
    puller.join();
    EXPECT_FALSE(player.Opened());
    EXPECT_GT(sink.frames, 0u);
  }
}

}  // namespace
}  // namespace sorvin
