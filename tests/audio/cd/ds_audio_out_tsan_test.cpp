// TDSAudioOut on the fake sink and the virtual clock: ring sizes, the run's errors, and in every case
// (underruns, calibration, latency change, pause, jump, end of input) exactly the input reaches the device.
#include "audio/cd/ds_audio_out.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "audio/cd/cd_in.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pipeline_test_doubles.h"
#include "platform/audio/fake_sound_system.h"
#include "platform/drives/drive_registry.h"
#include "platform/exec/tick_clock.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;
using test::Gate;
using test::HandPumpedExecutor;

// PCM from memory; `hook` runs on the worker before each block with the byte offset of that block.
class HookedInput final : public TAudioInput {
 public:
  HookedInput(std::vector<std::uint8_t> pcm, unsigned rate = 44100, unsigned channels = 2, unsigned bits = 16)
      : pcm_(std::move(pcm)), rate_(rate), channels_(channels), bits_(bits) {}
  std::function<void(std::size_t offset)> hook;
  std::size_t jumped_to = 0;

  void _Jump(int Offs) override {
    std::lock_guard lock(DataCS);
    const std::size_t frame = channels_ * bits_ / 8;
    read_ = std::min(pcm_.size(), pcm_.size() * static_cast<std::size_t>(Offs) / 1000 / frame * frame);
    jumped_to = read_;
    BufStart = 1;
    BufEnd = 0;
  }

 protected:
  unsigned GetBPS() override { return bits_; }
  unsigned GetCh() override { return channels_; }
  unsigned GetSR() override { return rate_; }
  void InitInternal() override {
    Busy = true;
    FSize = static_cast<std::int64_t>(pcm_.size());
    FPosition = 0;
    read_ = 0;
    BufStart = 1;
    BufEnd = 0;
  }
  void FlushInternal() override { Busy = false; }
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
    if (BufEnd < BufStart) {
      if (hook) hook(read_);
      const std::size_t count = std::min<std::size_t>(4096, pcm_.size() - read_);
      block_.assign(pcm_.begin() + static_cast<std::ptrdiff_t>(read_),
                    pcm_.begin() + static_cast<std::ptrdiff_t>(read_ + count));
      read_ += count;
      BufStart = 1;
      BufEnd = static_cast<std::uint32_t>(count);
    }
    TakeFromBuffer(block_.data(), Buffer, Bytes);
  }

 private:
  std::vector<std::uint8_t> pcm_;
  unsigned rate_, channels_, bits_;
  std::vector<std::uint8_t> block_;
  std::size_t read_ = 0;
};

std::vector<std::uint8_t> pattern(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return data;
}

constexpr std::size_t kSecond = 44100 * 4;

class DSAudioOutTest : public ::testing::Test {
 protected:
  DSAudioOutTest() {
    install_tick_clock(&clock_);
    audio::install_sound_system(&sound_);
  }
  ~DSAudioOutTest() override {
    audio::install_sound_system(nullptr);
    install_tick_clock(nullptr);
  }

  // Runs the output to its end (OnDone on the main thread); false on a timeout.
  bool play(TDSAudioOut& out, TAudioInput& input) {
    bool done = false;
    out.SetOnDone([&](TAudioOutput&) { done = true; });
    out.SetInput(&input);
    out.Run();
    return executor_.run_until([&] { return done; }, 20s);
  }

  HandPumpedExecutor executor_;
  VirtualTickClock clock_{5000};
  audio::FakeSoundSystem sound_;
  audio::FakeSink& sink_ = sound_.add_playback_device("Speakers", "default");
};

TEST_F(DSAudioOutTest, RingSizesFollowLatencyRateAndSpeed) {
  struct Row {
    std::uint32_t latency;
    float speed;
    std::uint32_t expected_latency;
    int expected_rate;
    std::uint32_t expected_period;  // frames: half the ring
  };
  const Row rows[] = {
      {600, 1.0f, 600, 44100, 13230},  // 26,460 frames, 105,840 bytes, halves of 52,920
      {5, 1.0f, 10, 44100, 220},       // raised to 10 at the start
      {400, 1.5f, 400, 66150, 13230},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.latency);
    TDSAudioOut out;
    out.SetLatency(row.latency);
    out.SpeedFactor(row.speed);
    HookedInput input(pattern(kSecond / 2));
    ASSERT_TRUE(play(out, input));
    EXPECT_EQ(out.ExceptionMessage(), "");
    EXPECT_EQ(out.Latency(), row.expected_latency);
    EXPECT_EQ(sink_.format().rate, row.expected_rate);
    EXPECT_EQ(sink_.period_frames(), row.expected_period);
    // Every byte played, the 400 ms ring included (no drain rounded to 0 s).
    EXPECT_EQ(sink_.played(), pattern(kSecond / 2));
    sink_.clear_played();
  }
}

TEST_F(DSAudioOutTest, DeviceListAndInvalidDeviceNumber) {
  for (int i = 0; i < 20; ++i) sound_.add_playback_device("Card " + std::to_string(i), "hw:" + std::to_string(i));
  TDSAudioOut out;
  EXPECT_EQ(out.DeviceCount(), 16);
  EXPECT_EQ(out.GetDeviceName(0), "Default sound device");
  EXPECT_EQ(out.GetDeviceName(1), "Speakers");
  EXPECT_EQ(out.GetDeviceName(16), "");
  out.SetDeviceNumber(out.DeviceCount());
  HookedInput input(pattern(kSecond / 10));
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(out.ExceptionMessage(), "Invalid device number");
  out.SetDeviceNumber(2);
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(sound_.sink("hw:0")->played(), pattern(kSecond / 10));
}

// A device that is gone fails its creation; one held by another stream fails its buffer, with EBUSY's
// number. Neither plays anything.
TEST_F(DSAudioOutTest, DeviceThatCannotBeOpenedFailsTheStartWithItsReason) {
  {
    sink_.set_fail_open(true);
    TDSAudioOut out;
    HookedInput input(pattern(kSecond / 10));
    ASSERT_TRUE(play(out, input));
    EXPECT_EQ(out.ExceptionMessage(),
              "Failed to create DirectSound device (Cannot open the sound device \"default\": No such device)");
    sink_.set_fail_open(false);
  }
  {
    const auto other = sound_.open_playback("default", audio::PcmFormat{audio::SampleFormat::S16, 2, 44100}, 441);
    TDSAudioOut out;
    HookedInput input(pattern(kSecond / 10));
    ASSERT_TRUE(play(out, input));
    EXPECT_EQ(out.ExceptionMessage(), "Failed to create DirectSound buffer 00000010 (Cannot open the sound device "
                                      "\"default\": Device or resource busy)");
  }
  EXPECT_TRUE(sink_.played().empty());
}

TEST_F(DSAudioOutTest, UnderrunsAreCountedAndLoseNothing) {
  TDSAudioOut out;
  out.SetLatency(200);
  const auto data = pattern(3 * kSecond);
  HookedInput input(data);
  int underruns_heard = 0;
  out.SetOnUnderrun([&](EventSender&) { ++underruns_heard; });
  input.hook = [&](std::size_t offset) {
    if (offset == 40 * 4096 || offset == 80 * 4096) sink_.inject_underrun();
  };
  ASSERT_TRUE(play(out, input));
  executor_.run_until([&] { return underruns_heard == 2; }, 2s);
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(out.Underruns(), 2u);
  EXPECT_EQ(underruns_heard, 2);
  EXPECT_EQ(out.Latency(), 200u);  // without Calibrate the latency stays
  EXPECT_EQ(sink_.played(), data);
}

TEST_F(DSAudioOutTest, CalibrationGrowsTheRingBetweenRoundsUpToTwoSeconds) {
  for (std::uint32_t start : {100u, 1985u}) {
    SCOPED_TRACE(start);
    sink_.clear_played();
    TDSAudioOut out;
    out.Calibrate(true);
    out.SetLatency(start);
    const auto data = pattern(6 * kSecond);
    HookedInput input(data);
    int injected = 0;
    input.hook = [&](std::size_t offset) {
      if (offset % (20 * 4096) == 0 && offset > 0) {
        sink_.inject_underrun();
        ++injected;
      }
    };
    ASSERT_TRUE(play(out, input));
    EXPECT_EQ(out.ExceptionMessage(), "");
    EXPECT_GE(out.Underruns(), 2u);
    if (start == 100) {
      EXPECT_GT(out.Latency(), 100u);
      EXPECT_EQ((out.Latency() - 100) % 10, 0u);
    } else {
      EXPECT_EQ(out.Latency(), TDSAudioOut::kMaxCalibratedLatency);
    }
    EXPECT_GT(sink_.opens(), 1);
    EXPECT_EQ(sink_.played(), data);
  }
}

TEST_F(DSAudioOutTest, LatencyChangeDuringARunRebuildsWithoutLoss) {
  TDSAudioOut out;
  out.SetLatency(300);
  const auto data = pattern(2 * kSecond);
  HookedInput input(data);
  input.hook = [&](std::size_t offset) {
    if (offset == 30 * 4096) out.SetLatency(700);
  };
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(sink_.opens(), 2);
  EXPECT_EQ(sink_.period_frames(), 15435u);  // 700 ms
  EXPECT_EQ(sink_.played(), data);
}

TEST_F(DSAudioOutTest, SilentDeviceEndsTheRunWithAnError) {
  TDSAudioOut out;
  HookedInput input(pattern(3 * kSecond));
  input.hook = [&](std::size_t offset) {
    if (offset == 20 * 4096) sink_.stall(audio::kStallForever);
  };
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(out.ExceptionMessage(), "The sound device stopped playing.");
  EXPECT_FALSE(sink_.is_open());
}

TEST_F(DSAudioOutTest, VolumeScalesThePlayedSamples) {
  TDSAudioOut out;
  out.SetVolume(-600);
  EXPECT_EQ(out.GetVolume(), -600);  // kept without a device
  std::vector<std::uint8_t> data(kSecond / 10);
  for (std::size_t i = 0; i < data.size(); i += 2) {
    data[i] = 0x20;  // 20000 = 0x4E20
    data[i + 1] = 0x4E;
  }
  HookedInput input(data);
  ASSERT_TRUE(play(out, input));
  const auto played = sink_.played();
  ASSERT_EQ(played.size(), data.size());
  const auto* samples = reinterpret_cast<const std::int16_t*>(played.data());
  EXPECT_EQ(samples[0], static_cast<std::int16_t>(std::lround(20000 * std::pow(10.0, -0.3))));
  EXPECT_EQ(out.GetVolume(), -600);
}

// Pauses on the main thread while the worker is held inside the input at `offset`.
class PausingRun {
 public:
  PausingRun(TDSAudioOut& out, HookedInput& input, std::size_t offset) : out_(out) {
    input.hook = [this, offset](std::size_t at) {
      if (at == offset) gate_.pass();
    };
  }
  // Call after Run: waits for the worker at the gate, runs `command` (which waits for the worker's pause
  // handshake) and lets the worker go on meanwhile.
  bool hold(const std::function<void()>& command) {
    if (!gate_.wait_arrival()) return false;
    std::thread opener([this] {
      std::this_thread::sleep_for(50ms);
      gate_.open();
    });
    command();
    opener.join();
    return true;
  }
  bool pause() {
    return hold([this] { out_.Pause(); }) && out_.Status() == TOutputStatus::tosPaused;
  }

 private:
  TDSAudioOut& out_;
  Gate gate_;
};

TEST_F(DSAudioOutTest, PauseIsSilentAndLossless) {
  TDSAudioOut out;
  const auto data = pattern(2 * kSecond);
  HookedInput input(data);
  PausingRun run(out, input, 40 * 4096);
  bool done = false;
  out.SetOnDone([&](TAudioOutput&) { done = true; });
  out.SetInput(&input);
  out.Run();
  // The key comes while the worker reads the next half: the sound stops there, not after its round.
  std::size_t at_key = 0;
  ASSERT_TRUE(run.hold([&] {
    at_key = sink_.played().size();
    out.Pause();
  }));
  ASSERT_EQ(out.Status(), TOutputStatus::tosPaused);
  const std::size_t heard = sink_.played().size();
  EXPECT_EQ(heard, at_key);
  clock_.advance(5000);
  EXPECT_EQ(sink_.played().size(), heard);
  out.Resume();
  ASSERT_TRUE(executor_.run_until([&] { return done; }, 20s));
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(sink_.played(), data);
}

TEST_F(DSAudioOutTest, JumpPlaysOnExactlyFromTheNewPlace) {
  TDSAudioOut out;
  const auto data = pattern(2 * kSecond);
  HookedInput input(data);
  PausingRun run(out, input, 20 * 4096);
  bool done = false;
  out.SetOnDone([&](TAudioOutput&) { done = true; });
  out.SetInput(&input);
  out.Run();
  ASSERT_TRUE(run.hold([&] { out.Jump(600); }));
  ASSERT_TRUE(executor_.run_until([&] { return done; }, 20s));
  EXPECT_EQ(out.ExceptionMessage(), "");
  const auto played = sink_.played();
  const std::size_t tail = data.size() - input.jumped_to;
  ASSERT_GT(input.jumped_to, 0u);
  ASSERT_GE(played.size(), tail);
  // A start of the track, then the whole rest from the jump target.
  EXPECT_TRUE(std::equal(played.begin(), played.end() - static_cast<std::ptrdiff_t>(tail), data.begin()));
  EXPECT_TRUE(std::equal(played.end() - static_cast<std::ptrdiff_t>(tail), played.end(),
                         data.begin() + static_cast<std::ptrdiff_t>(input.jumped_to)));
}

TEST_F(DSAudioOutTest, IniFileGivesTheStartLatencyAndKeepsTheCalibratedOne) {
  const std::string ini = ::testing::TempDir() + "/ds_audio_out_test.ini";
  std::ofstream(ini, std::ios::binary) << "[Other]\r\nLatency=5\r\n[AudioOutput]\r\nLatency=250\r\n";
  {
    TDSAudioOut out(ini);
    EXPECT_EQ(out.Latency(), 250u);
    out.Calibrate(true);
    out.SetLatency(330);
  }
  TDSAudioOut again(ini);
  EXPECT_EQ(again.Latency(), 330u);
  std::ifstream in(ini, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[Other]\r\nLatency=5\r\n[AudioOutput]\r\nLatency=330\r\n");
  EXPECT_EQ(TDSAudioOut(ini + ".missing").Latency(), 100u);
  EXPECT_EQ(TDSAudioOut().Latency(), 100u);
}

// The nice value of the calling thread.
int thread_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST_F(DSAudioOutTest, WorkerRunsAboveTheOtherThreadsWhereTheSystemAllows) {
  const int base = thread_nice();
  // Whether this process may raise a thread's priority at all (root, CAP_SYS_NICE or RLIMIT_NICE).
  bool allowed = false;
  std::thread([&] {
    allowed = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::max(-20, base - 1)) == 0;
  }).join();
  TDSAudioOut out;
  const auto data = pattern(kSecond / 4);
  HookedInput input(data);
  std::atomic<int> worker_nice{1000};
  input.hook = [&](std::size_t) { worker_nice = thread_nice(); };
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(out.ExceptionMessage(), "");
  EXPECT_EQ(sink_.played(), data);
  const int highest = thread_nice_value(tpHighest);
  EXPECT_EQ(worker_nice.load(), allowed ? highest : base);
  EXPECT_EQ(thread_nice(), base);  // the caller keeps its own
  // A second run on the same worker raises nothing further.
  ASSERT_TRUE(play(out, input));
  EXPECT_EQ(worker_nice.load(), allowed ? highest : base);
}

// A CD track from a virtual drive: the reader and the output's fill both advance the reader's position, so
// Progress runs from 0 to 200 over the track (the window shows half of it).
TEST_F(DSAudioOutTest, ProgressRunsToTwoHundredOverACdTrack) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("sorvin-ds-progress-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "drives" / "cd");
  fs::create_directories(root / "empty");
  const auto track = pattern(2 * kSecond);  // 150 sectors
  std::ofstream(root / "drives" / "cd" / "disc.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(track.data()), static_cast<std::streamsize>(track.size()));
  std::ofstream(root / "drives" / "cd" / "disc.cue", std::ios::binary)
      << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  drives::rescan_drive_registry({root / "empty", root / "empty", root / "drives"});
  struct Cleanup {
    fs::path root;
    ~Cleanup() {
      drives::rescan_drive_registry({root / "empty", root / "empty", root / "empty"});
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  } cleanup{root};

  // The output's Progress as the worker sees it, after every piece the reader hands out. A progress
  // handler reads Progress when it runs, and the reader's end (its flush) sets it back to 0: the end waits
  // (at most 5 s) until the handlers have seen the last percent, as the window's do while a track plays on.
  class ObservedCd final : public TCDIn {
   public:
    const TAudioOutput* output = nullptr;
    std::vector<std::int32_t> during;  // worker only until the run has ended
    std::atomic<std::int32_t> highest{-1};  // what the progress handlers read, at most
   protected:
    void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
      TCDIn::GetDataInternal(Buffer, Bytes);
      if (output != nullptr && Bytes > 0) during.push_back(output->Progress());
    }
    void FlushInternal() override {
      for (int i = 0; i < 5000 && output != nullptr && highest.load() < 200; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      TCDIn::FlushInternal();
    }
  };
  ObservedCd cd;
  {
    cd.StartTrack(1);
    cd.EndTrack(1);
    TDSAudioOut out;
    cd.output = &out;
    out.SetOnProgress([&](TAudioOutput& sender) { cd.highest = std::max(cd.highest.load(), sender.Progress()); });
    ASSERT_TRUE(play(out, cd));
    EXPECT_EQ(out.ExceptionMessage(), "");
  }
  EXPECT_TRUE(sink_.played() == track);
  EXPECT_EQ(cd.highest.load(), 200);
  // It climbs over the whole track: many steps, in order, through the middle, never past 200.
  const std::vector<std::int32_t>& during = cd.during;
  ASSERT_GE(during.size(), 20u);
  EXPECT_TRUE(std::is_sorted(during.begin(), during.end()));
  EXPECT_LE(during.back(), 200);
  EXPECT_GE(during.back(), 190);
  EXPECT_TRUE(std::any_of(during.begin(), during.end(), [](std::int32_t p) { return p >= 90 && p <= 110; }));
}

}  // namespace
}  // namespace sorvin
