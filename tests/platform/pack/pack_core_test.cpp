// The pack's building blocks: change lock, collections, pins, buffers and conversions, switch, mixer, meter.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/exec/main_executor.h"
#include "platform/pack/audio_buffer.h"
#include "platform/pack/audio_mixer.h"
#include "platform/pack/audio_switch.h"
#include "platform/pack/pack_exceptions.h"
#include "platform/pack/ppm_meter.h"
#include "platform/pack/pack_test_helpers.h"

namespace sorvin {
namespace {

using test::Make16;
using test::Recorder;
using test::Source;

class Counter : public TLockComponent {
 public:
  // Per the test below, Change writes v into FValue and runs the callback only when the value
  // differs.
  void Value(int v) { Change(FValue, v, [this] { ++reactions; }); }
  int FValue = 0;
  int reactions = 0;
};

TEST(LockComponent, SetterReactsOnlyToAChange) {
  Counter c;
  c.Value(3);
  c.Value(3);
  c.Value(4);
  // 0→3 reacts, 3→3 does not, 3→4 does, giving two reactions.
  EXPECT_EQ(c.reactions, 2);
}

class Item : public TLockCollectionItem {
 public:
  using TLockCollectionItem::TLockCollectionItem;
  void Value(int v) { Change(FValue, v); }
  // The static_cast relies on every item of a TTypedLockCollection<Item> being an Item.
  void Assign(const TLockCollectionItem& s) override { FValue = static_cast<const Item&>(s).FValue; }
  int FValue = 0;
};

TEST(LockCollection, ItemChangesReachTheOwnerAndAssignCopies) {
  Counter owner;
  TTypedLockCollection<Item> items(owner);
  int changes = 0;
  items.OnChanged = [&] { ++changes; };
  items.AddItem().Value(5);
  items.Items(0).Value(5);  // equal: no reaction
  EXPECT_EQ(changes, 2);    // the add and the first write
  TTypedLockCollection<Item> copy(owner);
  copy.Assign(items);
  ASSERT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy.Items(0).FValue, 5);
  // An index past Count() throws instead of reading out of bounds.
  EXPECT_THROW(copy.Items(1), std::out_of_range);
}

TEST(Pins, FanOutUpstreamAndKindCheck) {
  Source source;
  Recorder a, b;
  Connect(source.Output, a.Input);
  // One output feeds two inputs, and each receives the same buffer.
  Connect(source.Output, b.Input);
  EXPECT_TRUE(source.Output.SendData(Make16(44100, 2, {1, 2})));
  EXPECT_EQ(a.buffers.size(), 1u);
  EXPECT_EQ(b.buffers.size(), 1u);
  TPinMasterPumpOperation pull(nullptr);
  EXPECT_FALSE(a.Input.SendUpstream(pull));
  // The pull reaches the source once even though SendUpstream reports false.
  EXPECT_EQ(source.pulls, 1);
  TBinarySinkPin binary(nullptr);
  // A binary sink pin is a different kind from an audio output. The connect throws and adds no
  // connection.
  EXPECT_THROW(Connect(source.Output, binary), EDspException);
  {
    Recorder gone;
    Connect(source.Output, gone.Input);
  }  // disconnects itself
  // Still two: the Recorder that went out of scope removed its connection, and the refused binary
  // connect added none.
  EXPECT_EQ(source.Output.ConnectedCount(), 2u);
  TAudioSourcePin nothing(nullptr);
  // An output with no connection reports that nothing was delivered.
  EXPECT_FALSE(nothing.SendData(Make16(44100, 1, {1})));
}

TEST(AudioBuffer, CopyOnWrite) {
  TSigAudioBuffer a = Make16(8000, 1, {1, 2, 3});
  TSigAudioBuffer b = a;
  EXPECT_TRUE(a.IsShared());
  b.MutableData()[0] = 0x55;
  EXPECT_FALSE(a.IsShared());
  // With 2 bytes a sample, ReadSample32 puts the value in the top 16 bits, so >> 16 gives 1. a
  // kept its data when b was written.
  EXPECT_EQ(ReadSample32(a.Data(), 2, 0) >> 16, 1);
}

TEST(AudioBuffer, WidthConversionRoundTripsAndSilenceOf8Bit) {
  TSigBufferFormat f8{8000, 8, 1, 1};
  TSigAudioBuffer silent(f8, 4);
  // Silence in 8-bit is 128, not 0, so a new 8-bit buffer starts at the midpoint.
  EXPECT_EQ(silent.Data()[0], 128);
  const std::vector<std::int16_t> values = {-32768, -1, 0, 1, 32767};
  TSigAudioBuffer b16 = Make16(8000, 1, values);
  for (std::uint16_t bits : {24, 32}) {
    TSigAudioBuffer wide = ConvertFormat(b16, {8000, bits, 1, 1});
    TSigAudioBuffer back = ConvertFormat(wide, {8000, 16, 1, 1});
    // Widening then narrowing must restore every byte, including −32768 and 32767.
    EXPECT_EQ(std::vector<std::uint8_t>(back.Data(), back.Data() + back.ByteSize()),
              std::vector<std::uint8_t>(b16.Data(), b16.Data() + b16.ByteSize()))
        << bits;
  }
  TSigAudioBuffer b8 = ConvertFormat(b16, f8);
  EXPECT_EQ(b8.Data()[0], 0);
  EXPECT_EQ(b8.Data()[2], 128);
  // −32768 maps to 0, 0 (index 2) to 128, and 32767 (index 4) to 255.
  EXPECT_EQ(b8.Data()[4], 255);
}

TEST(AudioBuffer, SpeakerMapping) {
  struct Case {
    const char* name;
    unsigned in_channels;
    std::uint32_t in_mask;
    unsigned out_channels;
    std::uint32_t out_mask;
    std::vector<std::int16_t> expected;  // one frame of the input {10, 20, 30, ...}
  };
  // In these masks bits 0 and 1 are the two fronts and bit 2 is front centre, as the case names
  // show.
  const Case cases[] = {
      {"mono feeds both fronts", 1, 0x4, 2, 3, {10, 10}},  // even a mono marked front centre
      {"mono feeds both fronts", 1, 1, 2, 3, {10, 10}},
      {"stereo to mono keeps left", 2, 3, 1, 1, {10}},
      {"six to stereo drops the rest", 6, 0x3F, 2, 3, {10, 20}},
      {"stereo to 5.1 leaves the others silent", 2, 3, 6, 0x3F, {10, 20, 0, 0, 0, 0}},
      {"mono also keeps its own speaker", 1, 4, 3, 7, {10, 10, 10}},
  };
  for (const Case& c : cases) {
    std::vector<std::int16_t> frame;
    for (unsigned i = 0; i < c.in_channels; ++i) frame.push_back(static_cast<std::int16_t>(10 * (i + 1)));
    // The buffer is built from raw bytes so it can carry the case's mask, which Make16 does not
    // set. There are frame.size() × 2 bytes.
    TSigAudioBuffer in(TSigBufferFormat{8000, 16, static_cast<std::uint16_t>(c.in_channels), c.in_mask},
                       Make16(8000, c.in_channels, frame).Data(), frame.size() * 2);
    TSigAudioBuffer out = ConvertFormat(in, {8000, 16, static_cast<std::uint16_t>(c.out_channels), c.out_mask});
    std::vector<std::int16_t> got;
    for (unsigned i = 0; i < c.out_channels; ++i) got.push_back(static_cast<std::int16_t>(ReadSample32(out.Data(), 2, i) >> 16));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(AudioBuffer, ConvertBuffersPlacesFramesWithoutInterpolation) {
  TSigAudioBuffer in = Make16(22050, 1, {1, 2, 3, 4});
  TSigAudioBuffer up = ConvertBuffers(in, 44100);
  ASSERT_EQ(up.Frames(), 8u);
  std::vector<int> got;
  for (std::size_t i = 0; i < 8; ++i) got.push_back(ReadSample32(up.Data(), 2, i) >> 16);
  // Doubling the rate places each input frame in every second slot, with zeros between.
  EXPECT_EQ(got, (std::vector<int>{1, 0, 2, 0, 3, 0, 4, 0}));
  TSigAudioBuffer down = ConvertBuffers(Make16(44100, 1, {1, 2, 3, 4, 5}), 22050);
  ASSERT_EQ(down.Frames(), 2u);  // Round(2.5) = 2, halves to even
  // The two output frames take input frames 0 and 2, so frame 1 is 3.
  EXPECT_EQ(ReadSample32(down.Data(), 2, 1) >> 16, 3);
}

TEST(AudioBuffer, RateConverterKeepsPitchAndLength) {
  TSigRateConverter rc(48000, 44100, 1);
  std::vector<std::int32_t> in(48000), out;
  // One second of a 1 kHz sine at an amplitude of 1e9.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int32_t>(1e9 * std::sin(2 * M_PI * 1000.0 * i / 48000));
  rc.Convert(in.data(), in.size(), out);
  // Drain flushes what Convert still holds, so the output length covers the whole second.
  rc.Drain(out);
  EXPECT_NEAR(static_cast<double>(out.size()), 44100.0, 64.0);
  int crossings = 0;
  for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  // A thousand cycles cross zero about 2,000 times, so a pitch shift would show as a different
  // count.
  EXPECT_NEAR(crossings, 2000, 4);
}

TEST(AudioSwitch, DisabledPassesNoAudioAndSwallowsPulls) {
  Source source;
  TSigAudioSwitch gate;
  Recorder sink;
  Connect(source.Output, gate.InputPin());
  Connect(gate.OutputPin(), sink.Input);
  // The source reports success, so a pull count of 0 proves the switch swallowed the pull.
  source.on_pull = [] { return true; };
  gate.Enabled(false);
  source.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  source.Output.SendData(Make16(44100, 2, {1, 2}));
  TPinMasterPumpOperation pull(nullptr);
  EXPECT_FALSE(sink.Input.SendUpstream(pull));
  EXPECT_EQ(source.pulls, 0);
  // StartWave still passes while the switch is disabled; data does not.
  EXPECT_EQ(sink.starts.size(), 1u);
  EXPECT_TRUE(sink.buffers.empty());
  gate.Enabled(true);
  source.Output.SendData(Make16(44100, 2, {1, 2}));
  EXPECT_TRUE(sink.Input.SendUpstream(pull));
  EXPECT_EQ(sink.buffers.size(), 1u);
}

struct MixerRig {
  explicit MixerRig(std::uint32_t buffer_frames = 4) {
    // buffer_frames sets the frames in each output buffer. The tests below rely on it, for example
    // eight frames making two 4-frame buffers.
    mixer.AudioFormat({44100, 2, 16, 3, buffer_frames});
    Connect(a.Output, mixer.InputPins(0));
    Connect(b.Output, mixer.InputPins(1));
    Connect(mixer.OutputPin(), sink.Input);
  }
  Source a, b;
  TSigAudioMixer mixer{2};
  Recorder sink;
};

TEST(AudioMixer, CoefficientOneIsBitExactAndZeroSilent) {
  MixerRig rig;
  rig.a.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  rig.a.Output.SendData(Make16(44100, 2, {-32768, 32767, 5, -5, 100, 200, 300, 400}));
  ASSERT_EQ(rig.sink.starts.size(), 1u);
  // A lone input at coefficient 1 passes through bit for bit, extremes included.
  EXPECT_EQ(rig.sink.samples16(), (std::vector<std::int16_t>{-32768, 32767, 5, -5, 100, 200, 300, 400}));
  rig.mixer.Channels().Items(0).Coefficient(0.0);
  rig.a.Output.SendData(Make16(44100, 2, {1, 2, 3, 4, 5, 6, 7, 8}));
  auto all = rig.sink.samples16();
  // The eight samples sent after coefficient 0 come out as zeros.
  EXPECT_EQ(std::vector<int>(all.begin() + 8, all.end()), std::vector<int>(8, 0));
}

TEST(AudioMixer, SumsTwoInputsConvertsFormatsAndClamps) {
  MixerRig rig(2);
  rig.a.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  rig.b.Output.StartWave(MakeWaveFormat(44100, 8, 1));  // mono 8-bit: both fronts
  rig.a.Output.SendData(Make16(44100, 2, {1000, -1000, 32767, -32768}));
  EXPECT_TRUE(rig.sink.buffers.empty());  // waits for the other input
  TSigAudioBuffer mono8(TSigBufferFormat{44100, 8, 1, 1}, 2);
  mono8.MutableData()[0] = 129;  // +1 -> 256 in 16-bit
  mono8.MutableData()[1] = 255;  // +127 -> 32512
  rig.b.Output.SendData(mono8);
  // 1000+256 = 1256, −1000+256 = −744, 32767+32512 clamps to 32767, and −32768+32512 = −256.
  EXPECT_EQ(rig.sink.samples16(), (std::vector<std::int16_t>{1256, -744, 32767, -256}));
}

TEST(AudioMixer, PullsItsInputsAndEndsAfterTheEndStop) {
  MixerRig rig(4);
  int delivered = 0;
  rig.a.on_pull = [&] {
    // On the fourth pull the source sends its end stop instead of data.
    if (delivered == 3) {
      rig.a.Output.Stop(true);
      return false;
    }
    ++delivered;
    rig.a.Output.SendData(Make16(44100, 2, {1, 1, 2, 2, 3, 3}));  // 3 frames per pull
    return true;
  };
  rig.a.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  for (int i = 0; i < 4; ++i) {
    TPinMasterPumpOperation pull(nullptr);
    rig.sink.Input.SendUpstream(pull);
  }
  std::size_t frames = 0;
  for (auto& b : rig.sink.buffers) frames += b.Frames();
  // Three pulls of 3 frames give 9 frames, as buffers of 4, 4 and 1.
  EXPECT_EQ(frames, 9u);  // every pulled frame, the last buffer short
  ASSERT_EQ(rig.sink.stops.size(), 1u);
  // The end stop is passed on as an end, and the later mixer.Stop adds a second stop.
  EXPECT_TRUE(rig.sink.stops[0]);
  rig.mixer.Stop();
  EXPECT_EQ(rig.sink.stops.size(), 2u);
}

TEST(AudioMixer, ResamplesAnInputToTheOutputRate) {
  MixerRig rig(1024);
  rig.a.Output.StartWave(MakeWaveFormat(48000, 16, 2));
  std::vector<std::int16_t> tone(48000 * 2);
  for (std::size_t i = 0; i < 48000; ++i) tone[2 * i] = tone[2 * i + 1] = static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * 440.0 * i / 48000));
  rig.a.Output.SendData(Make16(48000, 2, tone));
  // Stop(true) makes the mixer hand on what it still holds, so nearly all 44,100 resampled frames
  // arrive.
  rig.a.Output.Stop(true);
  std::size_t frames = 0;
  for (auto& b : rig.sink.buffers) frames += b.Frames();
  EXPECT_NEAR(static_cast<double>(frames), 44100.0, 64.0);
}

// What the mixer has taken from an input's queue still counts as the input's until the buffer it went into
// has been handed on, so a reader that adds the counts along the chain never finds frames in neither place.
TEST(AudioMixer, FramesOnTheirWayDownstreamStillCountAsQueued) {
  MixerRig rig(4);
  std::vector<std::size_t> seen;  // QueuedFrames(0) while each buffer arrives downstream
  // The Recorder's own handler is kept and called after sampling the count.
  const auto record = rig.sink.Input.OnNotify;
  rig.sink.Input.OnNotify = [&](TPinOperation& op) {
    if (op.Is<TPinSuppliedBufferOperation>()) seen.push_back(rig.mixer.QueuedFrames(0));
    return record(op);
  };
  rig.a.Output.StartWave(MakeWaveFormat(44100, 16, 2));
  // Pushed: 8 frames make two buffers, sent one after the other.
  rig.a.Output.SendData(Make16(44100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}));
  // Both buffers see 8: frames taken from the queue count until their buffer has been handed on.
  EXPECT_EQ(seen, (std::vector<std::size_t>{8, 8}));
  EXPECT_EQ(rig.mixer.QueuedFrames(0), 0u);
  // Pulled: 6 frames arrive, 4 go on in the buffer.
  seen.clear();
  rig.a.on_pull = [&] {
    rig.a.Output.SendData(Make16(44100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
    return true;
  };
  TPinMasterPumpOperation pull(nullptr);
  ASSERT_TRUE(rig.sink.Input.SendUpstream(pull));
  EXPECT_EQ(seen, (std::vector<std::size_t>{6}));
  // Six frames arrived and four went on, so two stay queued.
  EXPECT_EQ(rig.mixer.QueuedFrames(0), 2u);
  rig.mixer.Stop();
  // Stop empties the input queue.
  EXPECT_EQ(rig.mixer.QueuedFrames(0), 0u);
}

TEST(PPMMeter, InstantAttackHalfLifeDecayAndMainThreadEvents) {
  LoopExecutor loop;
  // Meter events go to this loop, and run_pending delivers them. The executor is uninstalled
  // before the checks, so it does not outlive the loop.
  install_main_executor(&loop);
  Source source;
  TSigPPMMeter meter;
  // At 1000 Hz a period of 10 gives periods of 10 frames, and each half-life of 10 halves the
  // value once a period.
  meter.Period(10);
  meter.HalfLife(10);
  Connect(source.Output, meter.InputPin());
  std::vector<double> left;
  meter.OnValueChange([&](TLockComponent*, int channel, double value, double minimum, double maximum) {
    EXPECT_TRUE(loop.is_main_thread());
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(maximum, 100.0);
    if (channel == 0) left.push_back(value);
  });
  source.Output.StartWave(MakeWaveFormat(1000, 16, 2));
  // One full-scale-half peak, then 30 ms of silence at 1000 Hz: periods of 10 frames.
  std::vector<std::int16_t> samples(2 * 30, 0);
  samples[18] = 16384;  // frame 9 = the last of the first period
  source.Output.SendData(Make16(1000, 2, samples));
  loop.run_pending();
  install_main_executor(nullptr);
  ASSERT_EQ(left.size(), 3u);
  // 16384 of 32768 full scale is 50 on the 0..100 range.
  EXPECT_DOUBLE_EQ(left[0], 50.0);
  EXPECT_NEAR(left[1], 25.0, 1e-9);  // one half-life later
  EXPECT_NEAR(left[2], 12.5, 1e-9);
}

TEST(PackExceptions, FormatDspError) {
  // The message, the code in decimal and the code in hex are joined by " - ".
  EXPECT_EQ(FormatDspError("Can't open file : a.wav .", 255), "Can't open file : a.wav . - 255 - ff");
}

}  // namespace
}  // namespace sorvin
