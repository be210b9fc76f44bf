// The chain's components used from several threads: equaliser setters while it filters on its own
// thread, a stop while it runs; the recorder's setters while buffers arrive.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "audio/chain/graphic_equalizer.h"
#include "audio/chain/wave_logger.h"
#include "chain_test_support.h"
#include "platform/pack/pins.h"

namespace sorvin {
namespace {

// A second thread keeps changing coefficients, order and window type while the main thread runs
// five start/send/stop rounds through the threaded equaliser. The sink counts each supplied
// buffer, so the final count shows whether any buffer was lost to a concurrent setter or a stop.
TEST(GraphicEqualizerThreads, SettersWhileFilteringAndStopWhileRunning) {
  TAudioSourcePin source(nullptr);
  TSigGraphicEqualizer eq;
  TAudioSinkPin sink(nullptr);
  std::atomic<int> buffers{0};
  sink.OnNotify = [&](TPinOperation& op) {
    if (op.Is<TPinSuppliedBufferOperation>()) ++buffers;
    return true;
  };
  // Ten channels exist, so `rng() % 10` always picks an existing item.
  for (int i = 0; i < 10; ++i) eq.Channels().AddItem();
  eq.Threaded(true);
  Connect(source, eq.InputPin());
  Connect(eq.OutputPin(), sink);
  std::atomic<bool> done{false};
  std::thread setter([&] {
    std::mt19937 rng(1);
    while (!done.load()) {
      // The coefficient ranges over 0.0 to 5.9 in steps of 0.1, the order over 5 to 204, and the
      // window type over values 0 to 5.
      eq.Channels().Items(rng() % 10).Coefficient((rng() % 60) * 0.1);
      if (rng() % 50 == 0) eq.Order(5 + static_cast<int>(rng() % 200));
      if (rng() % 80 == 0) eq.WindowType(static_cast<TDspWindowType>(rng() % 6));
      (void)eq.TapsCount();
    }
  });
  const auto format = MakeWaveFormat(44100, 16, 2);
  // 512 frames of 16-bit stereo, at 4 bytes per frame.
  std::vector<std::uint8_t> bytes(512 * 4, 3);
  for (int round = 0; round < 5; ++round) {
    source.StartWave(format);
    for (int i = 0; i < 20; ++i) source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), bytes.data(), bytes.size()));
    source.Stop();
  }
  ASSERT_TRUE(eq.WaitIdle(10000));
  // The setter is stopped only after the equaliser is idle, so it keeps running across every
  // restart and stop.
  done.store(true);
  setter.join();
  eq.Threaded(false);
  // 5 rounds of 20 buffers give 100.
  EXPECT_EQ(buffers.load(), 100);
}

// A feeder thread sends 4096-byte buffers nonstop while the main thread toggles Enabled, switches
// among four file names every tenth step, reads the counters and closes every 25th step. Every
// reported error is marked handled.
TEST(WaveLoggerThreads, SettersAndCloseWhileBuffersArrive) {
  chain_test::TempDir dir;
  TAudioSourcePin source(nullptr);
  TSigWaveLogger logger;
  Connect(source, logger.InputPin());
  logger.FileName(dir.file("a.wav"));
  logger.OnError([](TLockComponent*, const std::string&, std::uint32_t, bool& handled) { handled = true; });
  const auto format = MakeWaveFormat(44100, 16, 2);
  source.StartWave(format);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::vector<std::uint8_t> bytes(1024 * 4, 1);
    while (!done.load()) source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), bytes.data(), bytes.size()));
  });
  for (int i = 0; i < 200; ++i) {
    // Disabled on multiples of 3, e.g. i = 0, 3, 6.
    logger.Enabled(i % 3 != 0);
    if (i % 10 == 0) logger.FileName(dir.file("f" + std::to_string(i % 4) + ".wav"));
    (void)logger.SamplesCount();
    (void)logger.CurrentTime();
    if (i % 25 == 0) logger.Close();
  }
  done.store(true);
  feeder.join();
  source.Stop();
  EXPECT_FALSE(logger.Begun());
}

}  // namespace
}  // namespace sorvin
