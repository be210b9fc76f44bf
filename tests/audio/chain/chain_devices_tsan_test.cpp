// The window's chains on the sound layer's fake devices (virtual clock): what the player delivers reaches
// the sink unchanged through switch, mixer, one-band equaliser and wave-out; seeks land on the exact
// frame; progress ends at SamplesCount; the heard positions are where the device has played to; the
// recording chain writes what the source captured; stops while everything runs.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/chain/chain_test_support.h"
#include "audio/chain/heard_position.h"
#include "audio/chain/ogg_packet_file.h"
#include "audio/chain/signal_chains.h"
#include "audio/chain/vorbis_decoder.h"
#include "platform/audio/fake_sound_system.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/tick_clock.h"
#include "platform/pack/audio_out.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {
namespace {

using namespace std::chrono_literals;

struct ChainDevices : ::testing::Test {
  void SetUp() override {
    install_tick_clock(&clock);
    install_main_executor(&loop);
    sink = &sound.add_playback_device("Fake output", "default");
    source = &sound.add_capture_device("Fake input", "default");
    audio::install_sound_system(&sound);
    set_error_sink([this](const std::string& text) { errors.push_back(text); });
  }
  void TearDown() override {
    loop.run_pending();
    set_error_sink({});
    audio::install_sound_system(nullptr);
    install_main_executor(nullptr);
    install_tick_clock(nullptr);
  }
  VirtualTickClock clock{1000};
  LoopExecutor loop;
  audio::FakeSoundSystem sound;
  audio::FakeSink* sink = nullptr;
  audio::FakeSource* source = nullptr;
  std::vector<std::string> errors;
  chain_test::TempDir dir;

  // noise.wav in the test's folder: `seconds` of 16-bit stereo white noise at 44.1 kHz, written by sox.
  std::string noise_file(const std::string& seconds) {
    const std::string file = dir.file("noise.wav");
    EXPECT_EQ(chain_test::run("sox -n -r 44100 -c 2 -b 16 " + file + " synth " + seconds + " whitenoise gain -3"), 0);
    return file;
  }
};

// A clock that only its owner moves; a wait on it sleeps a little of real time.
class PacedClock final : public TickClock {
 public:
  uint32_t GetTickCount() override { return now_.load(); }
  void WaitTicks(uint32_t ms) override { now_.fetch_add(ms + 1); }
  void sleep_ms(uint32_t) override { std::this_thread::sleep_for(100us); }
  void advance(uint32_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<uint32_t> now_{1000};
};

// The data chunk of a plain 44-byte-header WAV that sox wrote.
std::vector<std::uint8_t> samples_of(const std::string& path) {
  auto bytes = chain_test::read_file(path);
  return {bytes.begin() + 44, bytes.end()};
}

// `chain` with one band at rest (it passes the file unchanged), its output open and its player open on
// `file`, not started; `ended` is set at the output's end of stream.
::testing::AssertionResult open_one_band_chain(TSigPlaybackChain& chain, const std::string& file,
                                               std::atomic<bool>& ended) {
  chain.SigGraphicEQ.Channels().Clear();
  chain.SigGraphicEQ.Channels().AddItem().Frequency(1000);
  chain.SigAudioOut.OnEndOfStream([&ended](TLockComponent*) { ended = true; });
  chain.SigAudioOut.Open();
  chain.SigDSAudioPlayer.FileName(file);
  if (!chain.SigDSAudioPlayer.Open()) return ::testing::AssertionFailure() << "cannot open " << file;
  return ::testing::AssertionSuccess();
}

TEST_F(ChainDevices, PlaybackReachesTheDeviceUnchangedAndSeeksLandExactly) {
  const std::string file = noise_file("0.5");
  const auto pcm = samples_of(file);
  for (std::int64_t start : {std::int64_t{0}, std::int64_t{12345}}) {
    sink->clear_played();
    TSigPlaybackChain chain;
    chain.SigGraphicEQ.Channels().Clear();
    chain.SigGraphicEQ.Channels().AddItem().Frequency(1000);
    bool ended = false;
    std::int64_t last_progress = -1, progress_end = -1;
    chain.SigAudioOut.OnEndOfStream([&](TLockComponent*) { ended = true; });
    chain.SigDSAudioPlayer.OnProgress([&](TLockComponent*, std::int64_t, std::int64_t end, std::int64_t current) {
      last_progress = current;
      progress_end = end;
    });
    chain.SigAudioOut.Open();
    chain.SigDSAudioPlayer.FileName(file);
    ASSERT_TRUE(chain.SigDSAudioPlayer.Open());
    chain.SigDSAudioPlayer.CurrentSample(start);
    chain.SigDSAudioPlayer.Start();
    ASSERT_TRUE(loop.run_until([&] { return ended; }, 20s));
    loop.run_pending();
    const auto played = sink->played();
    const std::vector<std::uint8_t> expected(pcm.begin() + start * 4, pcm.end());
    EXPECT_EQ(played, expected) << start;
    EXPECT_EQ(chain.SigDSAudioPlayer.SamplesCount(), 22050);
    EXPECT_EQ(last_progress, 22050);
    EXPECT_EQ(progress_end, 22050);
    chain.SigDSAudioPlayer.Close();
    EXPECT_EQ(chain.SigDSAudioPlayer.DurationTime(), 5000000);  // still readable after Close
    EXPECT_FALSE(chain.SigDSAudioPlayer.Opened());
  }
  EXPECT_TRUE(errors.empty());
}

// Pause holds what the output has queued (its own queue and the device's) and pulls nothing; Resume plays
// on from the same frame. Paused and resumed over and over from another thread while
// the file plays, the device still plays the whole file once, without a gap or a repeat, and nothing while
// paused.
TEST_F(ChainDevices, OutputPauseHoldsEverythingQueuedAndResumeGoesOnFromTheSameFrame) {
  const std::string file = noise_file("3");
  const auto pcm = samples_of(file);
  sink->clear_played();
  // The device's time moves only when the toggler below moves it, so the file cannot play out before the
  // toggling has begun (on the virtual clock a waiting writer moves it itself).
  PacedClock paced;
  install_tick_clock(&paced);
  const auto clock_back = std::shared_ptr<void>(nullptr, [this](void*) { install_tick_clock(&clock); });
  TSigPlaybackChain chain;
  std::atomic<bool> ended{false};
  ASSERT_TRUE(open_one_band_chain(chain, file, ended));
  chain.SigDSAudioPlayer.Start();
  std::atomic<int> pauses = 0;
  int heard_while_paused = 0;
  // Each round: paused, the device's time moves on and nothing more may be heard; resumed, the toggler
  // moves the time on until the device has played on (a bounded wait), so every round pauses a stream
  // that runs, however slowly the machine schedules the output's worker.
  std::thread toggler([&] {
    while (!ended && sink->played().size() < pcm.size()) {
      chain.SigAudioOut.Pause();
      ++pauses;
      const std::size_t heard = sink->played().size();
      paced.advance(500);
      std::this_thread::sleep_for(1ms);
      if (sink->played().size() != heard) ++heard_while_paused;
      if (!chain.SigAudioOut.Paused()) ++heard_while_paused;
      chain.SigAudioOut.Resume();
      const auto give_up = std::chrono::steady_clock::now() + 2s;
      while (!ended && sink->played().size() == heard && std::chrono::steady_clock::now() < give_up) {
        paced.advance(50);
        std::this_thread::sleep_for(1ms);
      }
    }
  });
  const bool finished = loop.run_until([&] { return ended.load(); }, 90s);
  toggler.join();
  ASSERT_TRUE(finished);
  EXPECT_GT(pauses.load(), 3);
  EXPECT_EQ(heard_while_paused, 0);
  EXPECT_TRUE(sink->played() == pcm) << sink->played().size() << " bytes played of " << pcm.size();

  // Flush ends a pause: what was held is dropped.
  chain.SigAudioOut.Pause();
  chain.SigAudioOut.Flush();
  EXPECT_FALSE(chain.SigAudioOut.Paused());
  chain.SigDSAudioPlayer.Close();
  loop.run_pending();
  EXPECT_TRUE(errors.empty());
}

// A file started behind a closed switch: the output plays the mixer's silence meanwhile. It is made heard
// by opening the switch and dropping that silence while the output holds its pulls; however long the
// caller is kept from going on (a busy machine), the output fills in no more silence, and the device plays
// the file from its first frame right after the drop.
TEST_F(ChainDevices, HeldPullsLetAMutedStartBeUnmutedWithoutSilenceAhead) {
  const std::string file = noise_file("0.5");
  const auto pcm = samples_of(file);
  sink->clear_played();
  TSigPlaybackChain chain;
  std::atomic<bool> ended{false};
  ASSERT_TRUE(open_one_band_chain(chain, file, ended));
  chain.SigAudioSwitch.Enabled(false);
  chain.SigDSAudioPlayer.Start();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (sink->played().size() < pcm.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(sink->played().size(), pcm.size());  // half a second of silence
  {
    const auto held = chain.SigAudioOut.HoldPulls();
    chain.SigAudioSwitch.Enabled(true);
    chain.SigAudioOut.Flush();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(loop.run_until([&] { return ended.load(); }, 20s));
  loop.run_pending();
  const auto pieces = sink->played_pieces();
  ASSERT_FALSE(pieces.empty());
  EXPECT_TRUE(pieces.back() == pcm) << pieces.back().size() << " bytes played after the drop, the file has "
                                    << pcm.size();
  EXPECT_TRUE(errors.empty());
}

// A source the output pulls: it answers the first pull slowly, with `early` (the mixer's silence, still
// being made when the caller takes the hold), and the next one with `file` and an end stop.
class SlowFirstAnswer final : public TLockComponent {
 public:
  SlowFirstAnswer(TSigAudioBuffer early, TSigAudioBuffer file) : early_(std::move(early)), file_(std::move(file)) {
    Output.OnNotify = [this](TPinOperation& op) { return op.Is<TPinMasterPumpOperation>() && Answer(); };
  }
  TAudioSourcePin Output{this};
  // Bounded: false when no pull came within 10 s.
  bool wait_for_first_pull() {
    std::unique_lock lock(mutex_);
    return pulled_.wait_for(lock, 10s, [this] { return answers_ > 0; });
  }

 private:
  bool Answer() {
    int answer = 0;
    {
      std::lock_guard lock(mutex_);
      answer = ++answers_;
    }
    pulled_.notify_all();
    if (answer == 1) {
      std::this_thread::sleep_for(200ms);
      Output.SendData(early_);
    } else if (answer == 2) {
      Output.SendData(file_);
      Output.Stop(true);
    }
    return answer <= 2;
  }
  TSigAudioBuffer early_, file_;
  std::mutex mutex_;  // guards answers_
  std::condition_variable pulled_;
  int answers_ = 0;
};

// A pull under way when the output's pulls are held has been answered once HoldPulls returns, so a flush
// within the hold drops what it brought: the device plays the next answer from its first frame.
TEST_F(ChainDevices, HoldingPullsWaitsForThePullUnderWaySoAFlushDropsItsAnswer) {
  const auto pcm = samples_of(noise_file("0.5"));
  const TSigBufferFormat format{44100, 16, 2, DefaultChannelMask(2)};
  SlowFirstAnswer source(TSigAudioBuffer(format, 2048), TSigAudioBuffer(format, pcm.data(), pcm.size()));
  sink->clear_played();
  TSigAudioOut out;
  std::atomic<bool> ended{false};
  out.OnEndOfStream([&ended](TLockComponent*) { ended = true; });
  Connect(source.Output, out.InputPin());
  out.Open();
  source.Output.StartWave(TSigAudioFormat{44100, 2, 16, 3, 2048}.WaveFormat());
  ASSERT_TRUE(source.wait_for_first_pull());
  {
    const auto held = out.HoldPulls();
    out.Flush();
  }
  ASSERT_TRUE(loop.run_until([&] { return ended.load(); }, 20s));
  loop.run_pending();
  const auto pieces = sink->played_pieces();
  ASSERT_FALSE(pieces.empty());
  EXPECT_TRUE(pieces.back() == pcm) << pieces.back().size() << " bytes played after the flush, the file has "
                                    << pcm.size();
  out.Close();
  EXPECT_TRUE(errors.empty());
}

// The fake devices, opened by a library that starts a thread of its own at each playback open (as ALSA's
// sound-server client does); the thread's scheduling policy is kept.
class ThreadStartingSound final : public audio::SoundSystem {
 public:
  explicit ThreadStartingSound(audio::SoundSystem& inner) : inner_(inner) {}
  std::vector<audio::DeviceInfo> playback_devices() override { return inner_.playback_devices(); }
  std::vector<audio::DeviceInfo> capture_devices() override { return inner_.capture_devices(); }
  std::unique_ptr<audio::PlaybackStream> open_playback(const std::string& pcm, const audio::PcmFormat& format,
                                                       uint32_t period_frames) override {
    std::thread([this] { started_policy = current_policy(); }).join();
    return inner_.open_playback(pcm, format, period_frames);
  }
  std::unique_ptr<audio::CaptureStream> open_capture(const std::string& pcm, const audio::PcmFormat& format,
                                                     uint32_t period_frames) override {
    return inner_.open_capture(pcm, format, period_frames);
  }
  std::string library_version() override { return inner_.library_version(); }
  bool default_playback_available() override { return inner_.default_playback_available(); }

  static int current_policy() {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
  }
  std::atomic<int> started_policy{-1};

 private:
  audio::SoundSystem& inner_;
};

// The output's worker is time-critical and waits on the sound library's own thread for room in the
// device: that thread, started when the device opens (on whatever thread starts the stream), has the
// worker's priority; the thread that opened the device is back at its own afterwards.
TEST_F(ChainDevices, TheSoundLibrarysThreadRunsAtTheOutputWorkersPriority) {
  int worker_policy = -1;
  std::thread([&] {
    SetCurrentThreadPriority(tpTimeCritical);
    worker_policy = ThreadStartingSound::current_policy();
  }).join();
  ThreadStartingSound starting(sound);
  audio::install_sound_system(&starting);
  const std::string file = noise_file("0.2");
  const int own_policy = ThreadStartingSound::current_policy();
  {
    TSigPlaybackChain chain;
    chain.SigAudioOut.Open();
    chain.SigDSAudioPlayer.FileName(file);
    ASSERT_TRUE(chain.SigDSAudioPlayer.Open());
    chain.SigDSAudioPlayer.Start();  // the stream start opens the device on this thread
    EXPECT_EQ(starting.started_policy.load(), worker_policy);
    EXPECT_EQ(ThreadStartingSound::current_policy(), own_policy);
    chain.SigAudioOut.Close();
  }
  audio::install_sound_system(&sound);
  loop.run_pending();
}

// The output counts packets by the frames each one gave when decoded on its own, from the file's start.
std::vector<std::pair<std::int64_t, std::int64_t>> packet_ends(const std::string& ogg) {
  const VorbisChainApi api = vorbis_chain();
  auto file = OggPacketFile::open(api, ogg, 4096);
  VorbisDecoder decoder(api);
  std::vector<std::pair<std::int64_t, std::int64_t>> ends;  // (packets read, frames decoded by then)
  std::int64_t packets = 0, frames = 0;
  ogg_packet packet{};
  std::vector<std::int16_t> pcm;
  while (file->next(packet) == OggPacketFile::Next::Packet) {
    ++packets;
    if (packets <= 3) {
      decoder.header(packet);
      continue;
    }
    pcm.clear();
    const auto decoded = static_cast<std::int64_t>(decoder.decode(packet, pcm));
    if (decoded == 0) continue;
    frames += decoded;
    ends.emplace_back(packets, frames);
  }
  return ends;
}

// What is heard is what the device has played: the heard positions of both players, read while the
// device's time stands still, are the file frame (and the Ogg player's position when the frame left it)
// that the device has come to, through the mixer's rate conversion, the output's queue and the device.
TEST_F(ChainDevices, HeardPositionsAreWhereTheDeviceHasPlayedTo) {
  const std::string stereo = dir.file("stereo.wav"), mono = dir.file("mono22.wav"), source = dir.file("src.wav"),
                    ogg = dir.file("tone.ogg");
  ASSERT_EQ(chain_test::run("sox -n -r 44100 -c 2 -b 16 " + stereo + " synth 2.5 sine 440 gain -6"), 0);
  ASSERT_EQ(chain_test::run("sox -n -r 22050 -c 1 -b 16 " + mono + " synth 2.5 sine 440 gain -6"), 0);
  ASSERT_EQ(chain_test::run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 4 sine 440 gain -6"), 0);
  ASSERT_EQ(chain_test::run("oggenc -Q -o " + ogg + " " + source), 0);
  const auto ends = packet_ends(ogg);
  ASSERT_GT(ends.size(), 100u);
  PacedClock paced;
  install_tick_clock(&paced);
  const auto clock_back = std::shared_ptr<void>(nullptr, [this](void*) { install_tick_clock(&clock); });
  struct Case {
    std::string file;
    std::uint32_t rate;
    std::int64_t tolerance;  // file frames: the rate converter's own delay
  };
  for (const Case& c : {Case{stereo, 44100, 0}, Case{mono, 22050, 64}, Case{ogg, 44100, 0}}) {
    const bool is_ogg = c.file == ogg;
    sink->clear_played();
    TSigPlaybackChain chain;
    chain.SigAudioOut.Open();
    if (is_ogg) {
      chain.SigOggPlayer1.FileName(ogg);
      chain.SigOggPlayer1.Start();
    } else {
      chain.SigDSAudioPlayer.FileName(c.file);
      ASSERT_TRUE(chain.SigDSAudioPlayer.Open());
      chain.SigDSAudioPlayer.Start();
    }
    // Every count along the chain, from the sources to the device: the same twice means nothing moved.
    const auto counts = [&] {
      return std::array<std::int64_t, 6>{
          static_cast<std::int64_t>(sink->queued_bytes()), static_cast<std::int64_t>(chain.SigAudioOut.HeldFrames()),
          static_cast<std::int64_t>(chain.SigAudioMixer.QueuedFrames(0)),
          static_cast<std::int64_t>(chain.SigAudioMixer.QueuedFrames(1)), chain.SigDSAudioPlayer.CurrentSample(),
          chain.SigVorbisDecompressor1.FramesSent()};
    };
    int compared = 0;
    for (int step = 0; step < 400 && sink->played().size() / 4 < 66150; ++step) {
      paced.advance(37);
      // Until the chain has filled what the device took: nothing anywhere moves for a while (a thread of a
      // busy machine may wait its turn for some milliseconds, so the while is long).
      auto last = counts();
      for (int quiet = 0, turns = 0; quiet < 20 && turns < 4000; ++turns) {
        std::this_thread::sleep_for(1ms);
        const auto now = counts();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
      }
      const auto played = static_cast<std::int64_t>(sink->played().size() / 4);  // frames of the output
      if (played == 0) continue;
      // The device stands still, so the reading settles where it must; a buffer still on its way between two
      // components when the chain looked quiet only delays that, within a bounded time.
      const auto settled_reading = [&](const std::function<std::int64_t()>& read, std::int64_t expected,
                                       std::int64_t tolerance) {
        std::int64_t got = read();
        for (int turns = 0; turns < 1000 && std::abs(got - expected) > tolerance; ++turns) {
          std::this_thread::sleep_for(1ms);
          got = read();
        }
        return got;
      };
      if (is_ogg) {
        const auto after = std::upper_bound(ends.begin(), ends.end(), played,
                                            [](std::int64_t f, const auto& end) { return f < end.second; });
        ASSERT_NE(after, ends.end());
        EXPECT_EQ(settled_reading([&] { return HeardOggPacket(chain); }, after->first, 0), after->first)
            << "after " << played << " frames";
      } else {
        const std::int64_t expected = played * c.rate / 44100;
        EXPECT_NEAR(settled_reading([&] { return HeardFileSample(chain); }, expected, c.tolerance), expected,
                    c.tolerance)
            << c.file << " after " << played << " frames";
      }
      ++compared;
    }
    EXPECT_GT(compared, 20) << c.file;
    chain.SigAudioOut.Close();
    loop.run_pending();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The recording chain's test sound: byte i of the stream is i x 13 (in 8 bits), so a gap or a repeat shows.
void ramp(std::uint8_t* out, std::size_t frames, std::uint64_t first, const audio::PcmFormat& f) {
  for (std::size_t i = 0; i < frames * static_cast<std::size_t>(f.bytes_per_frame()); ++i)
    out[i] = static_cast<std::uint8_t>((first * 4 + i) * 13);
}

// Records 44.1 kHz 16-bit stereo into `file` from device buffers of 441 frames, mixed in blocks of
// mixer_frames.
void start_recording(TSigRecordingChain& chain, const std::string& file, std::uint32_t mixer_frames) {
  chain.SigWaveLogger.FileName(file);
  chain.SigWaveLogger.Enabled(true);
  chain.SigAudioIn.BufferSize(441);
  chain.SigAudioRecMixer.AudioFormat({44100, 2, 16, 3, mixer_frames});
  chain.SigAudioIn.Start();
}

// The file the recorder wrote holds `frames` frames of the ramp behind its 46-byte header, and nothing more.
void expect_ramp_file(const std::vector<std::uint8_t>& bytes, std::size_t frames) {
  ASSERT_EQ(bytes.size(), 46 + frames * 4);
  for (std::size_t i = 0; i < frames * 4; ++i)
    if (bytes[46 + i] != static_cast<std::uint8_t>(i * 13)) {
      ADD_FAILURE() << "byte " << i;
      break;
    }
}

TEST_F(ChainDevices, TheRecordingChainWritesWhatTheSourceCaptured) {
  source->set_generator(ramp);
  TSigRecordingChain chain;
  const std::string file = dir.file("rec.wav");
  start_recording(chain, file, 441);
  // The capture runs on the virtual clock, as fast as it is read; nothing is posted, so poll.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (chain.SigAudioIn.FramesCaptured() < 44100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  chain.SigAudioIn.Enabled(false);
  ASSERT_GE(chain.SigAudioIn.FramesCaptured(), 44100u);
  chain.SigAudioRecMixer.Stop();  // as the window closes a recording: the stop reaches the recorder
  EXPECT_FALSE(chain.SigWaveLogger.Begun());
  expect_ramp_file(chain_test::read_file(file), static_cast<std::size_t>(chain.SigAudioIn.FramesCaptured()));
  EXPECT_TRUE(errors.empty());
}

// A recording stopped in the middle of a mixer block (device buffers of 441 frames, mixer blocks of 1,024)
// and in the middle of a device read: the frames the mixer holds and those of the read under way reach the
// file, so it holds every frame captured before the stop, in order.
TEST_F(ChainDevices, AStoppedRecordingKeepsEveryFrameCapturedBeforeTheStop) {
  std::atomic<std::uint64_t> delivered{0};  // frames the device has handed to the capture
  source->set_generator([&](std::uint8_t* out, std::size_t frames, std::uint64_t first, const audio::PcmFormat& f) {
    ramp(out, frames, first, f);
    delivered = first + frames;
  });
  // The device captures only as far as the test moves the time.
  PacedClock paced;
  install_tick_clock(&paced);
  const auto clock_back = std::shared_ptr<void>(nullptr, [this](void*) { install_tick_clock(&clock); });
  TSigRecordingChain chain;
  const std::string file = dir.file("rec.wav");
  start_recording(chain, file, 1024);
  // A millisecond (44.1 frames) at a time, never more than a buffer ahead of what the capture has taken,
  // so the device's ring of two buffers never runs over, until `done`.
  std::uint64_t moved_ms = 0;
  const auto move_time_until = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (moved_ms * 441 / 10 < delivered + 441) {
        paced.advance(1);
        ++moved_ms;
      }
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  // Ten buffers (4,410 frames: four mixer blocks and 314 frames of a fifth), then a part of the next read.
  ASSERT_TRUE(move_time_until([&] { return chain.SigAudioIn.FramesCaptured() >= 10 * 441; }));
  ASSERT_TRUE(move_time_until([&] { return delivered >= chain.SigAudioIn.FramesCaptured() + 100; }));
  const std::uint64_t before_stop = delivered;
  // The stop comes while that read waits for the rest, which the time then brings: a millisecond at a
  // time, never more than a buffer ahead of what the device delivered (a capture held up on a busy machine
  // would otherwise find its ring run over, and frames lost that the device never gave).
  std::atomic<bool> stopped{false};
  std::atomic<std::uint64_t> moved_on{moved_ms};
  std::thread time([&] {
    std::this_thread::sleep_for(50ms);
    while (!stopped) {
      if (moved_on * 441 / 10 < delivered + 441) {
        paced.advance(1);
        ++moved_on;
      }
      std::this_thread::sleep_for(1ms);
    }
  });
  chain.SigAudioIn.Enabled(false);
  stopped = true;
  time.join();
  chain.SigAudioRecMixer.Stop();
  const auto frames = static_cast<std::size_t>(chain.SigAudioIn.FramesCaptured());
  EXPECT_GE(frames, before_stop);
  expect_ramp_file(chain_test::read_file(file), frames);  // every frame read from the device, in order
  EXPECT_TRUE(errors.empty());
}

TEST_F(ChainDevices, StopsAndFlushesWhileEverythingRuns) {
  const std::string file = dir.file("long.wav");
  ASSERT_EQ(chain_test::run("sox -n -r 48000 -c 1 -b 16 " + file + " synth 5 sine 300"), 0);
  for (int round = 0; round < 3; ++round) {
    TSigPlaybackChain chain;
    chain.SigAudioOut.Open();
    chain.SigDSAudioPlayer.FileName(file);
    ASSERT_TRUE(chain.SigDSAudioPlayer.Open());
    chain.SigDSAudioPlayer.Start();
    std::atomic<bool> done{false};
    std::thread changer([&] {
      for (int i = 0; !done.load(); ++i) {
        chain.SigGraphicEQ.Channels().Items(i % 10).Coefficient((i % 7) * 0.5);
        chain.SigAudioMixer.Channels().Items(0).Coefficient((i % 3) * 0.5);
        std::this_thread::sleep_for(1ms);
      }
    });
    std::this_thread::sleep_for(30ms);
    chain.SigAudioOut.Flush();
    chain.SigDSAudioPlayer.Pause();
    std::this_thread::sleep_for(10ms);
    chain.SigDSAudioPlayer.Resume();
    chain.SigAudioSwitch.Enabled(round % 2 == 0);
    std::this_thread::sleep_for(20ms);
    if (round == 0) chain.SigAudioMixer.Stop();
    if (round == 1) chain.SigDSAudioPlayer.Close();
    chain.SigAudioOut.Close();
    done.store(true);
    changer.join();
    loop.run_pending();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The window goes while it plays: the output's worker is pulling the file player and the Vorbis decoder
// is pushing into the mixer. No thread of the chain may still be at work in a component already destroyed
// (the level meter goes first).
TEST_F(ChainDevices, DestroyedWhileBothPlayersRun) {
  const std::string wav = dir.file("noise.wav"), source = dir.file("tone.wav"), ogg = dir.file("tone.ogg");
  ASSERT_EQ(chain_test::run("sox -n -r 44100 -c 2 -b 16 " + wav + " synth 3 whitenoise gain -3"), 0);
  ASSERT_EQ(chain_test::run("sox -n -r 44100 -c 2 -b 16 " + source + " synth 3 sine 440 gain -3"), 0);
  ASSERT_EQ(chain_test::run("oggenc -Q -o " + ogg + " " + source), 0);
  for (int round = 0; round < 6; ++round) {
    auto chain = std::make_unique<TSigPlaybackChain>();
    chain->SigAudioOut.Open();
    chain->SigDSAudioPlayer.FileName(wav);
    ASSERT_TRUE(chain->SigDSAudioPlayer.Open());
    chain->SigDSAudioPlayer.Start();
    chain->SigOggPlayer1.FileName(ogg);
    chain->SigOggPlayer1.Start();
    for (int i = 0; i < 20 + 5 * round; ++i) {
      clock.advance(10);
      std::this_thread::sleep_for(1ms);
    }
    chain.reset();
    loop.run_pending();
  }
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace sorvin
