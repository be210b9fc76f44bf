// The playback half of the Ogg chain: TSigOggPlayer pulled by TSigVorbisDecompressor. Decoding equals
// oggdec (within two LSB, the same sample count), output buffers are exactly BufferSize frames but the
// last, the rate is resampled and the speakers mapped, a stream cut anywhere between the two gives the
// same result, and the player's transport (pause, loop, segment, Streaming, errors) behaves.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/chain/binary_rechunker.h"
#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_channel_order.h"
#include "audio/chain/vorbis_decompressor.h"
#include "ogg_test_support.h"
#include "platform/exec/main_executor.h"
#include "platform/pack/pack_exceptions.h"
#include "support/pin_recorder.h"

namespace sorvin {
namespace {

using namespace ogg_test;

// player -> [rechunker] -> decompressor -> sink, pumped from the test's thread with a loop executor.
struct Chain {
  LoopExecutor executor;
  TSigOggPlayer player;
  TSigVorbisDecompressor decompressor;
  testing::PinRecorder sink;
  std::unique_ptr<TSigBinaryRechunker> rechunker;
  std::vector<std::int64_t> progress;
  int stops = 0;

  Chain(const TSigAudioFormat& format, std::size_t chunk = 0) {
    install_main_executor(&executor);
    player.Enabled(false);
    decompressor.InternalClock(false);
    decompressor.AudioFormat(format);
    player.OnProgress = [this](TLockComponent*, std::int64_t, std::int64_t, std::int64_t current) {
      progress.push_back(current);
    };
    player.OnStop = [this](TLockComponent*) { ++stops; };
    if (chunk > 0) {
      rechunker = std::make_unique<TSigBinaryRechunker>(chunk);
      Connect(player.OutputPin(), rechunker->InputPin());
      Connect(rechunker->OutputPin(), decompressor.InputPin());
    } else {
      Connect(player.OutputPin(), decompressor.InputPin());
    }
    Connect(decompressor.OutputPin(), sink.Input);
  }
  ~Chain() {
    player.Close();
    executor.run_pending();
    install_main_executor(nullptr);
  }
  // Plays `file` to its end (bounded).
  void play(const std::string& file) {
    player.FileName(file);
    player.Start();
    for (int step = 0; step < 100000 && player.Opened(); ++step) {
      decompressor.Pump();
      executor.run_pending();
    }
    executor.run_pending();
  }
};

TSigAudioFormat output_format(std::uint32_t rate, std::uint16_t channels, std::uint32_t buffer_frames = 4096) {
  TSigAudioFormat format;
  format.SampleRate = rate;
  format.Channels = channels;
  format.Bits = 16;
  format.ChannelMask = DefaultChannelMask(channels);
  format.BufferSize = buffer_frames;
  return format;
}

// oggdec's samples in wave speaker order (its raw output keeps the Vorbis order).
std::vector<std::int16_t> oggdec_samples(const std::string& ogg, int channels, TempDir& dir) {
  const std::string raw = dir.file("ref.raw");
  if (!tool_ok({"oggdec", "-Q", "-R", "-b", "16", "-o", raw, ogg})) return {};
  const std::vector<std::uint8_t> bytes = read_file(raw);
  const std::vector<int> order = vorbis_to_wave_order(channels);
  const std::size_t c = static_cast<std::size_t>(channels);
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t source = (i / c) * c + static_cast<std::size_t>(order[i % c]);
    out[i] = static_cast<std::int16_t>(bytes[2 * source] | (bytes[2 * source + 1] << 8));
  }
  return out;
}

TEST(OggPlayback, DecodesOggencFilesAsOggdecDoesInWholeBuffers) {
  TempDir dir;
  struct Case {
    int rate, channels;
    const char* quality;
    std::size_t chunk;
  };
  for (const Case& c : {Case{44100, 2, "2", 0}, Case{48000, 1, "6", 0}, Case{44100, 2, "0", 7}, Case{32000, 6, "4", 1000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch chunk " + std::to_string(c.chunk));
    const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg");
    codec_test::make_wav(wav, 16, c.channels, 1.3, c.rate);
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-q", c.quality, "-o", ogg, wav}));
    const std::vector<std::int16_t> expected = oggdec_samples(ogg, c.channels, dir);
    Chain chain(output_format(static_cast<std::uint32_t>(c.rate), static_cast<std::uint16_t>(c.channels), 4096), c.chunk);
    chain.decompressor.AudioFormat([&] {
      TSigAudioFormat f = output_format(static_cast<std::uint32_t>(c.rate), static_cast<std::uint16_t>(c.channels));
      f.ChannelMask = vorbis_speaker_mask(c.channels) == 0x4 ? 0x4 : vorbis_speaker_mask(c.channels);
      return f;
    }());
    chain.play(ogg);
    const std::vector<std::int16_t> got = chain.sink.samples16();
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 2);
    // Whole buffers, the last one short; the player counted what a page walk counts.
    ASSERT_FALSE(chain.sink.buffers.empty());
    for (std::size_t i = 0; i + 1 < chain.sink.buffers.size(); ++i) EXPECT_EQ(chain.sink.buffers[i].Frames(), 4096u) << i;
    EXPECT_LE(chain.sink.buffers.back().Frames(), 4096u);
    const int packets = count_packets(walk_pages(read_file(ogg)));
    ASSERT_FALSE(chain.progress.empty());
    EXPECT_EQ(chain.progress.front(), 1);
    EXPECT_EQ(chain.progress.back(), packets);
    EXPECT_EQ(chain.stops, 1);
    ASSERT_EQ(chain.sink.stops.size(), 1u);
    EXPECT_TRUE(chain.sink.stops[0]);  // an end stop
    EXPECT_FALSE(chain.player.Enabled());
  }
}

TEST(OggPlayback, RateAndSpeakersAreAdaptedToTheOutputFormat) {
  TempDir dir;
  struct Case {
    int rate, channels;
  };
  for (const Case& c : {Case{22050, 2}, Case{48000, 1}, Case{44100, 6}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch");
    const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg");
    make_sine_wav(wav, 16, c.channels, 1.0, c.rate, 300.0);
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-q", "5", "-o", ogg, wav}));
    Chain chain(output_format(44100, 2));
    chain.play(ogg);
    const std::vector<std::int16_t> got = chain.sink.samples16();
    const double seconds = static_cast<double>(got.size()) / 2 / 44100;
    EXPECT_NEAR(seconds, 1.0, 0.01);
    // Left and right carry the source's front left and front right (mono: its one channel on both).
    EXPECT_NEAR(crossing_hz(got, 2, 0, 44100), 300.0, 6.0);
    EXPECT_NEAR(crossing_hz(got, 2, 1, 44100), c.channels == 1 ? 300.0 : 600.0, 6.0);
    EXPECT_EQ(chain.decompressor.ChannelCount(), 0);  // the stream has ended
  }
}

// A chained file (links one after another, as `cat` and stream recorders make them) plays link after link,
// each at its own rate and channels brought to the output format (so at its own pitch), the packets of
// all links counted, with one end stop after the last link. A link begins at every beginning page after
// the pages of another link, whatever its serial number: files joined end to end share theirs, and a link
// whose last page does not say it ends the stream is followed all the same.
TEST(OggPlayback, ChainedLinksPlayOneAfterTheOtherAtTheirOwnPitch) {
  TempDir dir;
  struct Link {
    int rate, channels;
    double hz;
    int serial;
    bool open_end = false;  // its last page does not say that it ends the stream
  };
  struct Case {
    const char* name;
    std::vector<Link> links;
  };
  const Case cases[] = {
      {"three serials", {{44100, 2, 441, 1}, {22050, 1, 300, 2}, {48000, 2, 500, 3}}},
      {"one file joined to itself", {{44100, 2, 441, 9}, {44100, 2, 441, 9}}},
      {"first and third share a serial", {{44100, 2, 441, 4}, {22050, 2, 300, 5}, {44100, 2, 600, 4}}},
      {"a link without its end page", {{44100, 2, 441, 6, true}, {44100, 2, 600, 7}}},
  };
  constexpr double kSeconds = 0.6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> chained;
    for (const Link& link : c.links) {
      const std::string wav = dir.file("link.wav"), ogg = dir.file("link.ogg");
      make_sine_wav(wav, 16, link.channels, kSeconds, link.rate, link.hz);
      ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-s", std::to_string(link.serial), "-o", ogg, wav}));
      std::vector<std::uint8_t> bytes = read_file(ogg);
      if (link.open_end) clear_end_of_stream(bytes, walk_pages(bytes).back().offset);
      chained.insert(chained.end(), bytes.begin(), bytes.end());
    }
    const std::string path = dir.file("chained.ogg");
    codec_test::write_file(path, chained);
    Chain chain(output_format(44100, 2));
    chain.play(path);
    const std::vector<std::int16_t> got = chain.sink.samples16();
    const std::size_t link_frames = static_cast<std::size_t>(kSeconds * 44100);
    EXPECT_NEAR(static_cast<double>(got.size()) / 2, static_cast<double>(c.links.size() * link_frames), 441.0);
    for (std::size_t k = 0; k < c.links.size(); ++k) {
      SCOPED_TRACE("link " + std::to_string(k));
      const Link& link = c.links[k];
      const std::size_t edge = 44100 / 20;  // 50 ms where the links meet
      const std::size_t begin = k * link_frames + edge;
      const std::size_t end = (k + 1) * link_frames - edge;
      ASSERT_GE(got.size(), 2 * end);
      const std::vector<std::int16_t> part(got.begin() + static_cast<std::ptrdiff_t>(2 * begin),
                                           got.begin() + static_cast<std::ptrdiff_t>(2 * end));
      EXPECT_NEAR(crossing_hz(part, 2, 0, 44100), link.hz, 6.0);
      EXPECT_NEAR(crossing_hz(part, 2, 1, 44100), link.channels == 1 ? link.hz : 2 * link.hz, 6.0);
    }
    ASSERT_FALSE(chain.progress.empty());
    EXPECT_EQ(chain.progress.back(), count_packets(walk_pages(chained)));
    EXPECT_EQ(chain.player.Length(), count_packets(walk_pages(chained)));
    EXPECT_EQ(chain.stops, 1);
    EXPECT_EQ(chain.sink.stops, std::vector<bool>{true});
  }
}

TEST(OggPlayback, VendorCommentsAndCurrentTime) {
  TempDir dir;
  const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg");
  make_sine_wav(wav, 16, 2, 0.5, 44100);
  ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-c", "TITLE=T\xc3\xa9st", "-c", "ARTIST=A", "-o", ogg, wav}));
  Chain chain(output_format(44100, 2));
  chain.player.FileName(ogg);
  chain.player.Start();
  std::string vendor;
  std::vector<std::string> comments;
  std::int64_t time_after_first = -1;
  for (int step = 0; step < 1000 && chain.player.Opened(); ++step) {
    chain.decompressor.Pump();
    chain.executor.run_pending();
    if (vendor.empty() && !chain.decompressor.Vendor().empty()) {
      vendor = chain.decompressor.Vendor();
      for (int i = -1; i <= chain.decompressor.CommentCount(); ++i) comments.push_back(chain.decompressor.Comments(i));
    }
    if (time_after_first < 0 && chain.sink.buffers.size() == 1) time_after_first = chain.decompressor.CurrentTime();
  }
  EXPECT_NE(vendor.find("Xiph"), std::string::npos) << vendor;
  EXPECT_EQ(comments, (std::vector<std::string>{"", "TITLE=T\xc3\xa9st", "ARTIST=A", ""}));
  EXPECT_EQ(time_after_first, 928798);  // 4,096 x 10,000,000 div 44,100
}

class OggTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = dir_.file("in.wav");
    ogg_ = dir_.file("in.ogg");
    make_sine_wav(wav_, 16, 2, 2.0, 44100);
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-o", ogg_, wav_}));
    packets_ = count_packets(walk_pages(read_file(ogg_)));
  }
  TempDir dir_;
  std::string wav_, ogg_;
  int packets_ = 0;
};

TEST_F(OggTransport, PauseSendsNothingUntilResume) {
  Chain chain(output_format(44100, 2));
  chain.player.FileName(ogg_);
  chain.player.Start();
  chain.decompressor.Pump();
  chain.executor.run_pending();
  const std::size_t before = chain.sink.buffers.size();
  const std::int64_t sample = chain.player.Sample();
  chain.player.Pause();
  EXPECT_EQ(chain.sink.pauses, 1);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(chain.decompressor.Pump());  // a pull brings nothing: no spinning
  EXPECT_EQ(chain.sink.buffers.size(), before);
  EXPECT_EQ(chain.player.Sample(), sample);
  chain.player.Resume();
  EXPECT_EQ(chain.sink.resumes, 1);
  EXPECT_TRUE(chain.decompressor.Pump());
  EXPECT_GT(chain.player.Sample(), sample);
}

TEST_F(OggTransport, LoopRestartsAtTheFirstPacket) {
  Chain chain(output_format(44100, 2));
  chain.player.Loop(true);
  chain.player.FileName(ogg_);
  chain.player.Start();
  EXPECT_EQ(chain.player.Length(), packets_);
  EXPECT_EQ(chain.player.StopSample(), packets_ - 1);
  for (int i = 0; i < 400 && chain.progress.size() < static_cast<std::size_t>(packets_ + 5); ++i) {
    chain.decompressor.Pump();
    chain.executor.run_pending();
  }
  ASSERT_GT(chain.progress.size(), static_cast<std::size_t>(packets_ + 1));
  EXPECT_EQ(chain.progress[static_cast<std::size_t>(packets_ - 1)], packets_);
  EXPECT_EQ(chain.progress[static_cast<std::size_t>(packets_)], 1);  // counting restarts
  EXPECT_TRUE(chain.player.Opened());
  EXPECT_EQ(chain.stops, 0);
}

TEST_F(OggTransport, SegmentIsClampedAndCountsFromItsStart) {
  Chain chain(output_format(44100, 2));
  chain.player.PlaySegment({true, 10, packets_ + 100});
  chain.play(ogg_);
  EXPECT_EQ(chain.player.StartSample(), 10);
  EXPECT_EQ(chain.player.StopSample(), packets_ - 1);
  ASSERT_FALSE(chain.progress.empty());
  EXPECT_EQ(chain.progress.front(), 11);  // playback starts at the file's first packet, counting from 10
  EXPECT_EQ(chain.stops, 1);
}

TEST_F(OggTransport, StreamingRunsToTheEndOfStreamPacket) {
  Chain chain(output_format(44100, 2));
  chain.player.Streaming(true);
  chain.play(ogg_);
  EXPECT_EQ(chain.player.StopSample(), -1);
  ASSERT_FALSE(chain.progress.empty());
  EXPECT_EQ(chain.progress.back(), packets_);
  EXPECT_EQ(chain.stops, 1);
  EXPECT_NEAR(static_cast<double>(chain.sink.samples16().size()) / 2, sample_count(wav_), 0.0);
}

TEST_F(OggTransport, NewFileNameRestartsWithANewStreamStart) {
  Chain chain(output_format(44100, 2));
  chain.player.FileName(ogg_);
  chain.player.Start();
  chain.decompressor.Pump();
  chain.executor.run_pending();
  EXPECT_EQ(chain.sink.starts.size(), 1u);
  const std::string other = dir_.file("other.ogg");
  make_sine_wav(wav_, 16, 2, 0.5, 44100);
  ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-o", other, wav_}));
  chain.player.FileName(other);
  chain.executor.run_pending();
  EXPECT_EQ(chain.sink.starts.size(), 2u);
  EXPECT_TRUE(chain.player.Opened());
}

TEST_F(OggTransport, ErrorsOfOpen) {
  Chain chain(output_format(44100, 2));
  std::string reported;
  chain.player.OnError = [&](TLockComponent*, const std::string& text, std::uint32_t, bool& handled) {
    reported = text;
    handled = true;
  };
  chain.player.FileName(dir_.file("missing.ogg"));
  EXPECT_FALSE(chain.player.Open());
  EXPECT_EQ(reported, "Can't open file : " + dir_.file("missing.ogg") + " .");
  chain.player.OnError = nullptr;
  try {
    chain.player.Open();
    ADD_FAILURE();
  } catch (const EDspException& error) {
    EXPECT_EQ(std::string(error.what()), "Can't open file : " + dir_.file("missing.ogg") + " . - 0 - 0");
  }
  // Two logical streams side by side: the second begins before the first has ended.
  const std::vector<std::uint8_t> first = read_file(ogg_);
  const std::string other = dir_.file("other.ogg");
  ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-s", "77", "-o", other, wav_}));
  const std::vector<std::uint8_t> second = read_file(other);
  const std::size_t first_page = walk_pages(first).at(1).offset, second_page = walk_pages(second).at(1).offset;
  std::vector<std::uint8_t> both(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first_page));
  both.insert(both.end(), second.begin(), second.begin() + static_cast<std::ptrdiff_t>(second_page));
  both.insert(both.end(), first.begin() + static_cast<std::ptrdiff_t>(first_page), first.end());
  both.insert(both.end(), second.begin() + static_cast<std::ptrdiff_t>(second_page), second.end());
  codec_test::write_file(dir_.file("multiplexed.ogg"), both);
  chain.player.FileName(dir_.file("multiplexed.ogg"));
  try {
    chain.player.Open();
    ADD_FAILURE();
  } catch (const EDspException& error) {
    EXPECT_STREQ(error.what(), "ogg_stream_pagein failed.");
  }
  EXPECT_FALSE(chain.player.Opened());
}

// A clock and a position reader around a player that feeds a packet counter: with the clock connected and
// csAuto the player is the pump and sends one packet per tick (none between ticks); its position goes out
// on the progress pin with the range as times; a clock query is answered with whether it wants ticks.
TEST_F(OggTransport, ConnectedClockStepsThePlayerAndTheProgressPinFollows) {
  LoopExecutor executor;
  install_main_executor(&executor);
  struct Around : TLockComponent {
    TClockSourcePin clock{this};
    TTimeRangedInt64SinkPin position{this};
    TBinarySinkPin packets_in{this};
    std::vector<TPinTimeRangedInt64Operation> positions;
    std::vector<bool> needed;
    int packets = 0;
  } around;
  around.position.OnNotify = [&](TPinOperation& op) {
    if (auto* value = op.As<TPinTimeRangedInt64Operation>()) around.positions.push_back(*value);
    return true;
  };
  around.clock.OnNotify = [&](TPinOperation& op) {
    if (auto* answer = op.As<TPinClockNeededOperation>()) around.needed.push_back(answer->Needed);
    return true;
  };
  around.packets_in.OnNotify = [&](TPinOperation& op) {
    if (op.Is<TPinSuppliedBufferOperation>()) ++around.packets;
    return true;
  };
  {
    TSigOggPlayer player;
    player.Enabled(false);
    player.BufferSize(2048);
    Connect(player.OutputPin(), around.packets_in);
    Connect(player.ProgressPin(), around.position);
    Connect(around.clock, player.ClockPin());
    player.FileName(ogg_);
    player.Start();
    EXPECT_TRUE(player.IsPump());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // an own clock of 204.8 ms would have ticked
    EXPECT_EQ(around.packets, 0);
    for (int i = 0; i < 5; ++i) around.clock.Tick();
    EXPECT_EQ(around.packets, 5);
    ASSERT_EQ(around.positions.size(), 5u);
    const double period_days = 2'048'000 / 10'000'000.0 / 86'400.0;
    EXPECT_EQ(around.positions.back().Value, 5);
    EXPECT_DOUBLE_EQ(around.positions.back().StartTime, 0.0);
    EXPECT_DOUBLE_EQ(around.positions.back().StopTime, (packets_ - 1) * period_days);
    around.clock.Query();
    player.Pause();
    around.clock.Tick();  // paused: nothing goes out
    around.clock.Query();
    EXPECT_EQ(around.packets, 5);
    EXPECT_EQ(around.needed, (std::vector<bool>{true, false}));
    player.Resume();
    around.clock.Tick();
    EXPECT_EQ(around.packets, 6);
    player.Close();
    executor.run_pending();
  }
  install_main_executor(nullptr);
}

}  // namespace
}  // namespace sorvin
