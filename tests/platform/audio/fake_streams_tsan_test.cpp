// The stream rules on the fake devices and the virtual clock: what the device plays is exactly what was
// written, through underruns, pauses, drops and drains; a silent device ends a wait with an error.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <thread>

#include "platform/audio/fake_sound_system.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::audio {
namespace {

class FakeStreams : public ::testing::Test {
 protected:
  FakeStreams() { install_tick_clock(&clock_); }
  ~FakeStreams() override { install_tick_clock(nullptr); }

  // Distinct bytes, so a lost, doubled or reordered frame shows.
  static std::vector<uint8_t> pattern(std::size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return data;
  }

  VirtualTickClock clock_{1000};
  FakeSoundSystem sound_;
  FakeSink& sink_ = sound_.add_playback_device("Speakers", "default");
  PcmFormat format_{SampleFormat::S16, 2, 44100};
};

TEST_F(FakeStreams, WriteAndDrainPlayExactlyTheInput) {
  auto out = sound_.open_playback("default", format_, 4410);
  EXPECT_EQ(out->buffer_frames(), 8820u);
  const auto data = pattern(44100 * 4);  // one second
  const uint32_t start = clock_.GetTickCount();
  EXPECT_EQ(out->write(data.data(), 44100), 44100u);
  out->drain();
  EXPECT_EQ(sink_.played(), data);
  EXPECT_EQ(out->underruns(), 0u);
  // Paced by the clock: a second of audio took about a second.
  EXPECT_NEAR(static_cast<double>(clock_.GetTickCount() - start), 1000.0, 30.0);
}

TEST_F(FakeStreams, UnderrunsAreCountedAndLoseNothing) {
  auto out = sound_.open_playback("default", format_, 1024);
  const auto data = pattern(20000 * 4);
  uint32_t done = 0;
  int chunk = 0;
  while (done < 20000) {
    const uint32_t n = std::min<uint32_t>(1500, 20000 - done);
    done += out->write(data.data() + done * 4, n);
    if (++chunk == 3) sink_.inject_underrun();
    if (chunk == 6) clock_.advance(500);  // the writer was late: the ring ran dry by itself
  }
  out->drain();
  EXPECT_EQ(out->underruns(), 2u);
  EXPECT_EQ(sink_.played(), data);
}

TEST_F(FakeStreams, PauseIsLosslessWithAndWithoutDeviceSupport) {
  for (bool can_pause : {true, false}) {
    SCOPED_TRACE(can_pause ? "device pauses" : "stream takes the frames back");
    sink_.clear_played();
    sink_.set_can_pause(can_pause);
    auto out = sound_.open_playback("default", format_, 2048);
    const auto data = pattern(30000 * 4);
    out->write(data.data(), 10000);
    out->pause();
    EXPECT_TRUE(out->paused());
    const std::size_t heard = sink_.played().size();
    clock_.advance(3000);
    EXPECT_EQ(sink_.played().size(), heard);  // silence while paused
    EXPECT_EQ(out->writable_frames(), 0u);
    EXPECT_EQ(out->write(data.data() + 40000, 100), 0u);  // a write while paused returns at once
    out->resume();
    out->write(data.data() + 40000, 20000);
    out->drain();
    EXPECT_EQ(sink_.played(), data);
    EXPECT_EQ(out->underruns(), 0u);
  }
}

TEST_F(FakeStreams, DropDiscardsQueuedAudioAtOnce) {
  auto out = sound_.open_playback("default", format_, 2048);
  const auto data = pattern(8000 * 4);
  out->write(data.data(), 4096);
  out->drop();
  EXPECT_EQ(out->queued_frames(), 0u);
  EXPECT_EQ(out->writable_frames(), 4096u);
  out->write(data.data() + 4096 * 4, 3904);
  out->drain();
  const auto played = sink_.played();
  // What had played before the drop, then all of the second write.
  const std::vector<uint8_t> tail(data.begin() + 4096 * 4, data.end());
  ASSERT_GE(played.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), played.end() - static_cast<std::ptrdiff_t>(tail.size())));
  EXPECT_TRUE(std::equal(played.begin(), played.end() - static_cast<std::ptrdiff_t>(tail.size()), data.begin()));
}

TEST_F(FakeStreams, SilentDeviceEndsWritesAndDrainsWithAnError) {
  auto out = sound_.open_playback("default", format_, 1024);
  const auto data = pattern(10000 * 4);
  sink_.stall(kStallForever);
  try {
    out->write(data.data(), 10000);
    FAIL() << "no error";
  } catch (const SoundError& e) {
    EXPECT_STREQ(e.what(), "The sound device stopped playing.");
  }
  EXPECT_THROW(out->drain(), SoundError);
  // A stall that ends in time is only a delay.
  sink_.unstall();
  out->drop();
  sink_.clear_played();
  sink_.stall(out->stall_timeout_ms() / 2);
  out->write(data.data(), 10000);
  out->drain();
  EXPECT_EQ(sink_.played(), data);
}

TEST_F(FakeStreams, VolumeScalesWhatIsWrittenAfterwards) {
  auto out = sound_.open_playback("default", format_, 256);
  std::vector<int16_t> samples(1024, 20000);
  out->write(samples.data(), 256);
  out->set_volume(-600);
  out->write(samples.data(), 256);
  out->set_volume(kVolumeSilent);
  out->write(samples.data(), 256);
  out->drain();
  const auto played = sink_.played();
  ASSERT_EQ(played.size(), 3u * 256 * 4);
  const auto* heard = reinterpret_cast<const int16_t*>(played.data());
  EXPECT_EQ(heard[0], 20000);
  EXPECT_EQ(heard[512], static_cast<int16_t>(std::lround(20000 * std::pow(10.0, -0.3))));
  EXPECT_EQ(heard[1024], 0);
}

TEST_F(FakeStreams, OpenFailsForUnpluggedAndBusyDevices) {
  EXPECT_THROW(sound_.open_playback("hw:9", format_, 1024), SoundError);
  sink_.set_fail_open(true);
  EXPECT_THROW(sound_.open_playback("default", format_, 1024), SoundError);
  sink_.set_fail_open(false);
  auto out = sound_.open_playback("default", format_, 1024);
  EXPECT_THROW(sound_.open_playback("default", format_, 1024), SoundError);
  EXPECT_THROW(sound_.open_playback("default", PcmFormat{SampleFormat::S16, 9, 44100}, 1024), SoundError);
}

TEST_F(FakeStreams, CaptureDeliversTheSourceInOrderAndCountsOverruns) {
  FakeSource& source = sound_.add_capture_device("Microphone", "mic");
  source.set_generator([](uint8_t* out, std::size_t frames, uint64_t first, const PcmFormat&) {
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(first + i);
  });
  auto in = sound_.open_capture("mic", PcmFormat{SampleFormat::S16, 1, 8000}, 800);
  std::vector<int16_t> got(4000);
  in->read(got.data(), 4000);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(got[i], i);
  clock_.advance(2000);  // the reader was late: the ring ran over
  std::vector<int16_t> more(100);
  in->read(more.data(), 100);
  EXPECT_EQ(in->overruns(), 1u);
  source.stall(kStallForever);
  EXPECT_THROW(in->read(more.data(), 100000), SoundError);
}

// A write waiting for room returns, with the frames written so far, when another thread pauses the stream
// or drops what it holds. After a drop the rest of the write is not played: it was queued for the audio
// dropped (a flush while the writer waits must not leave the rest of its buffer to play first).
TEST_F(FakeStreams, BlockedWriterStopsAtAPauseOrADropFromAnotherThread) {
  install_tick_clock(nullptr);  // real waits, so the other thread surely runs while the writer is blocked
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "drop" : "pause");
    auto out = sound_.open_playback("default", format_, 1024);
    sink_.stall(kStallForever);
    const auto data = pattern(20000 * 4);
    out->set_stall_timeout_ms(30000);
    std::thread other([&] {
      while (out->writable_frames() > 0) std::this_thread::yield();
      if (!drop) {
        out->pause();
        return;
      }
      out->drop();
      sink_.unstall();
    });
    const uint32_t written = out->write(data.data(), 20000);
    other.join();
    EXPECT_EQ(written, 2048u);
    if (drop) {
      out->drain();
      EXPECT_TRUE(sink_.played().empty());
    }
  }
}

}  // namespace
}  // namespace sorvin::audio
