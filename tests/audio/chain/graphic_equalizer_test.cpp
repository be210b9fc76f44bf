// The graphic equaliser against the slow reference of eq_reference.py (taps from the design formulas,
// direct convolution, the clamps and rounding): widths 8 to 32 bits, 1 to 6 channels, several rates;
// the impulse response at the band centres; one band bit-identical; the seam after a change.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "audio/chain/channel_filter.h"
#include "audio/chain/fir_filter.h"
#include "audio/chain/graphic_equalizer.h"
#include "chain_test_support.h"
#include "platform/pack/pins.h"

namespace sorvin {
namespace {

using chain_test::json_array;

const double kWindowBands[] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

struct Rig {
  Rig() {
    Connect(source, eq.InputPin());
    Connect(eq.OutputPin(), sink);
    sink.OnNotify = [this](TPinOperation& op) {
      if (auto* b = op.As<TPinSuppliedBufferOperation>()) {
        const auto* p = b->Buffer.Data();
        out.insert(out.end(), p, p + b->Buffer.ByteSize());
      }
      return true;
    };
  }
  void bands(const std::vector<std::pair<double, double>>& values, const std::vector<bool>& enabled = {}) {
    eq.Channels().Clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto& band = eq.Channels().AddItem();
      band.Frequency(values[i].first);
      band.Coefficient(values[i].second);
      if (!enabled.empty()) band.Enabled(enabled[i]);
    }
  }
  void start(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
    format = MakeWaveFormat(rate, bits, channels);
    source.StartWave(format);
  }
  // Sends `bytes` in buffers of `frames` frames, or of the sizes in `buffers` over and over.
  void feed(const std::vector<std::uint8_t>& bytes, std::size_t frames) { feed(bytes, std::vector<std::size_t>{frames}); }
  void feed(const std::vector<std::uint8_t>& bytes, const std::vector<std::size_t>& buffers) {
    std::size_t at = 0;
    for (std::size_t b = 0; at < bytes.size(); ++b) {
      const std::size_t n = std::min(buffers[b % buffers.size()] * format.nBlockAlign, bytes.size() - at);
      source.SendData(TSigAudioBuffer(TSigBufferFormat::FromWave(format), bytes.data() + at, n));
      at += n;
    }
  }
  std::vector<double> taps() const {
    std::vector<double> t;
    for (std::size_t i = 0; i < eq.TapsCount(); ++i) t.push_back(eq.Taps(i));
    return t;
  }
  TAudioSourcePin source{nullptr};
  TSigGraphicEqualizer eq;
  TAudioSinkPin sink{nullptr};
  TSigWaveFormatExtensible format;
  std::vector<std::uint8_t> out;
};

// Random samples of the width, near full scale so the clamps are met.
std::vector<std::uint8_t> noise(std::size_t samples, unsigned bits, std::mt19937& rng) {
  const unsigned bytes = (bits + 7) / 8;
  std::vector<std::uint8_t> data(samples * bytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

std::vector<long long> decode(const std::vector<std::uint8_t>& data, unsigned bits) {
  const unsigned bytes = (bits + 7) / 8;
  std::vector<long long> v;
  for (std::size_t i = 0; i + bytes <= data.size(); i += bytes) {
    if (bytes == 1) {
      v.push_back(data[i]);
      continue;
    }
    long long x = 0;
    for (unsigned k = 0; k < bytes; ++k) x |= static_cast<long long>(data[i + k]) << (8 * k);
    const long long sign = 1LL << (8 * bytes - 1);
    if (x & sign) x -= sign << 1;
    v.push_back(x);
  }
  return v;
}

std::string bands_json(const TSigGraphicEqualizer& eq_const) {
  auto& eq = const_cast<TSigGraphicEqualizer&>(eq_const);
  std::ostringstream out;
  out.precision(17);
  out << '[';
  for (std::size_t i = 0; i < eq.Channels().Count(); ++i) {
    const auto& b = eq.Channels().Items(i);
    out << (i ? "," : "") << '[' << b.Frequency() << ',' << b.Coefficient() << ',' << (b.Enabled() ? "true" : "false")
        << ']';
  }
  out << ']';
  return out.str();
}

struct Job {
  std::ostringstream json;
  int count = 0;
  Job() {
    json.precision(17);
    json << "{\"cases\":[";
  }
  void add_eq(Rig& rig, const std::vector<std::uint8_t>& input, const std::string& change = "") {
    json << (count++ ? "," : "") << "{\"kind\":\"eq\",\"bands\":" << bands_json(rig.eq) << ",\"order\":" << rig.eq.Order()
         << ",\"window\":" << int(rig.eq.WindowType()) << ",\"alpha\":" << rig.eq.Alpha()
         << ",\"rate\":" << rig.format.nSamplesPerSec << ",\"bits\":" << rig.format.wBitsPerSample
         << ",\"channels\":" << rig.format.nChannels << ",\"taps\":" << json_array(rig.taps())
         << ",\"input\":" << json_array(decode(input, rig.format.wBitsPerSample))
         << ",\"output\":" << json_array(decode(rig.out, rig.format.wBitsPerSample)) << change << "}";
  }
  std::vector<std::vector<double>> run(chain_test::TempDir& dir) {
    json << "]}";
    const std::string path = dir.file("eq.json");
    chain_test::write_text(path, json.str());
    return chain_test::run_reference(path);
  }
};

TEST(GraphicEqualizer, MatchesTheReferenceForWidthsChannelsAndRates) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t bits, channels;
    TDspWindowType window;
    double alpha;
    int order;
    std::size_t buffer_frames;
  };
  const Case cases[] = {
      {44100, 16, 2, wtHamming, 1, 41, 2048},  {44100, 8, 1, wtHanning, 1, 41, 300},
      {48000, 24, 2, wtBlackman, 0.16, 61, 1000}, {96000, 32, 6, wtKaiser, 0.2, 41, 511},
      {8000, 16, 3, wtBartlett, 1, 21, 64},    {11025, 12, 1, wtRect, 1, 33, 100},
      {22050, 24, 4, wtHamming, 1, 101, 4096}, {44100, 32, 2, wtHanning, 1, 41, 77},
      {44100, 8, 6, wtKaiser, 1, 41, 1024},    {32000, 12, 2, wtBlackman, 1, 41, 333},
  };
  chain_test::TempDir dir;
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<Rig>> rigs;
  Job job;
  for (const Case& c : cases) {
    auto rig = std::make_unique<Rig>();
    std::vector<std::pair<double, double>> bands;
    for (double f : kWindowBands) bands.push_back({f, (static_cast<int>(rng() % 61) - 20) * 0.1 * -1 + 2.0});
    rig->bands(bands);
    rig->eq.WindowType(c.window);
    rig->eq.Alpha(c.alpha);
    rig->eq.Order(c.order);
    rig->start(c.rate, c.bits, c.channels);
    const auto input = noise(3000 * c.channels, c.bits, rng);
    rig->feed(input, c.buffer_frames);
    ASSERT_EQ(rig->out.size(), input.size());
    job.add_eq(*rig, input);
    rigs.push_back(std::move(rig));
  }
  const auto rows = job.run(dir);
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_LE(rows[i][0], 1e-12) << "taps of case " << i;
    EXPECT_LE(rows[i][1], 1.0) << "samples of case " << i;
  }
}

TEST(GraphicEqualizer, ClampsNeverGiveTheTypeMinimumAnd8BitZeroLevelStays) {
  std::vector<std::pair<double, double>> bands;
  for (double f : kWindowBands) bands.push_back({f, 4.0});
  // Stereo 16-bit has a path of its own; an odd buffer of frames ends it with a frame on its own.
  for (const std::uint16_t channels : {1, 2}) {
    Rig rig;
    rig.bands(bands);
    rig.start(44100, 16, channels);
    std::vector<std::uint8_t> loud;
    for (int i = 0; i < 4000 * channels; ++i) {
      const std::int16_t v = (i / (7 * channels)) % 2 ? 32767 : -32768;
      loud.push_back(static_cast<std::uint8_t>(v));
      loud.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    rig.feed(loud, 511);
    const auto samples = decode(rig.out, 16);
    EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32767) << channels;
    EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767) << channels;
  }

  Rig quiet;
  quiet.bands(bands);
  quiet.start(44100, 8, 2);
  quiet.feed(std::vector<std::uint8_t>(2000, 127), 256);
  EXPECT_EQ(quiet.out, std::vector<std::uint8_t>(2000, 127));
}

TEST(GraphicEqualizer, OneActingBandOrAnOddWidthPassesBitIdentical) {
  std::mt19937 rng(3);
  for (int enabled_count : {0, 1}) {
    Rig rig;
    std::vector<std::pair<double, double>> bands;
    std::vector<bool> enabled;
    for (double f : kWindowBands) {
      bands.push_back({f, 3.0});
      enabled.push_back(enabled_count == 1 && f == 1000);
    }
    rig.bands(bands, enabled);
    rig.start(44100, 16, 2);
    const auto input = noise(4000, 16, rng);
    rig.feed(input, 1000);
    EXPECT_EQ(rig.out, input) << enabled_count;
  }
  // Two enabled bands, only one of them below half the rate: that one alone acts, as a single band does.
  Rig one_acting;
  one_acting.bands({{1000, 3.0}, {5000, 0.5}, {9000, 2.0}});
  one_acting.start(8000, 16, 2);
  const auto low_rate_input = noise(4000, 16, rng);
  one_acting.feed(low_rate_input, 1000);
  EXPECT_EQ(one_acting.out, low_rate_input);
  Rig odd;
  odd.bands({{100, 2}, {1000, 2}, {5000, 0.5}});
  odd.start(44100, 20, 2);
  const auto input = noise(3000 * 2, 20, rng);
  odd.feed(input, 500);
  EXPECT_EQ(odd.out, input);
}

TEST(GraphicEqualizer, OrderSetterAndBandDefaults) {
  TSigGraphicEqualizer eq;
  const std::pair<int, int> orders[] = {{2, 5}, {4, 5}, {6, 7}, {40, 41}, {41, 41}, {-3, 5}};
  for (auto [written, read] : orders) {
    eq.Order(written);
    EXPECT_EQ(eq.Order(), read) << written;
  }
  for (int i = 0; i < 4; ++i) eq.Channels().AddItem();
  EXPECT_EQ(eq.Channels().Items(0).Frequency(), 31.25);
  EXPECT_EQ(eq.Channels().Items(3).Frequency(), 250.0);
  EXPECT_EQ(eq.Channels().Items(3).Coefficient(), 1.0);
  EXPECT_EQ(eq.WindowType(), wtHamming);
  EXPECT_EQ(eq.Alpha(), 1.0);
}

// A band centred at or above half the rate does not act: its gain leaves the taps as they are, while a
// change of any band below it changes them (at 8,000 Hz the 4 and 8 kHz bands as well as the 16 kHz one).
TEST(GraphicEqualizer, BandsAtOrAboveHalfTheRateDoNotAct) {
  std::vector<std::pair<double, double>> flat;
  for (double f : kWindowBands) flat.push_back({f, 1.0});
  for (std::uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u}) {
    Rig base;
    base.bands(flat);
    base.start(rate, 16, 1);
    for (std::size_t i = 0; i < flat.size(); ++i) {
      auto changed = flat;
      changed[i].second = 2.0;
      Rig rig;
      rig.bands(changed);
      rig.start(rate, 16, 1);
      if (kWindowBands[i] < rate / 2.0)
        EXPECT_NE(rig.taps(), base.taps()) << kWindowBands[i] << " Hz at " << rate;
      else
        EXPECT_EQ(rig.taps(), base.taps()) << kWindowBands[i] << " Hz at " << rate;
    }
  }
}

TEST(GraphicEqualizer, ImpulseResponseAtTheBandCentresFollowsCutsAndBoosts) {
  chain_test::TempDir dir;
  Rig rig;
  const double gains[] = {1, 1, 1, 2.0, 0.5, 3.0, 0.25, 1.5, 0.1, 1};
  std::vector<std::pair<double, double>> bands;
  for (int i = 0; i < 10; ++i) bands.push_back({kWindowBands[i], gains[i]});
  rig.bands(bands);
  rig.eq.Order(1001);
  rig.start(44100, 32, 1);
  std::vector<std::uint8_t> impulse(4 * 4096, 0);
  const std::int32_t one = 1 << 28;
  for (int k = 0; k < 4; ++k) impulse[k] = static_cast<std::uint8_t>(one >> (8 * k));
  rig.feed(impulse, 1024);
  std::vector<double> response;
  for (long long v : decode(rig.out, 32)) response.push_back(static_cast<double>(v) / one);
  std::ostringstream json;
  json.precision(17);
  json << "{\"cases\":[{\"kind\":\"response\",\"rate\":44100,\"impulse\":" << json_array(response)
       << ",\"freqs\":" << json_array(std::vector<double>(std::begin(kWindowBands) + 3, std::end(kWindowBands) - 1))
       << "}]}";
  chain_test::write_text(dir.file("r.json"), json.str());
  const auto rows = chain_test::run_reference(dir.file("r.json"));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rows[0][i], gains[i + 3], 0.05 * gains[i + 3] + 0.01) << kWindowBands[i + 3];
}

TEST(GraphicEqualizer, ASeamAfterAChangeEqualsThePrimedComputation) {
  chain_test::TempDir dir;
  std::mt19937 rng(11);
  Job job;
  std::vector<std::unique_ptr<Rig>> rigs;
  struct Change {
    const char* name;
    int new_order;  // 0: keep
  };
  for (Change change : {Change{"coefficient", 0}, Change{"order grows", 101}, Change{"order shrinks", 21}}) {
    auto rig = std::make_unique<Rig>();
    std::vector<std::pair<double, double>> bands;
    for (double f : kWindowBands) bands.push_back({f, 1.0});
    rig->bands(bands);
    rig->start(44100, 16, 2);
    const auto input = noise(2 * 6000, 16, rng);
    const std::size_t frames = 1500, seam = 3000;
    const std::size_t bytes_before = seam * 4;
    rig->feed({input.begin(), input.begin() + static_cast<std::ptrdiff_t>(bytes_before)}, frames);
    const std::string bands_before = bands_json(rig->eq);
    const int order_before = rig->eq.Order();
    rig->eq.Channels().Items(5).Coefficient(3.5);  // the window's 1 kHz bar
    if (change.new_order) rig->eq.Order(change.new_order);
    rig->feed({input.begin() + static_cast<std::ptrdiff_t>(bytes_before), input.end()}, frames);
    ASSERT_EQ(rig->out.size(), input.size());
    const std::string bands_after = bands_json(rig->eq);
    const auto taps_after = rig->taps();
    std::ostringstream extra;
    extra.precision(17);
    extra << ",\"change\":{\"frame\":" << seam << ",\"bands\":" << bands_after << ",\"order\":" << rig->eq.Order()
          << ",\"taps\":" << json_array(taps_after) << "}";
    // The first part is checked against the design before the change (its taps are gone: "[]").
    job.json << (job.count++ ? "," : "") << "{\"kind\":\"eq\",\"bands\":" << bands_before << ",\"order\":" << order_before
             << ",\"window\":3,\"alpha\":1,\"rate\":44100,\"bits\":16,\"channels\":2,\"taps\":"
             << "[]" << ",\"input\":" << json_array(decode(input, 16))
             << ",\"output\":" << json_array(decode(rig->out, 16)) << extra.str() << "}";
    rigs.push_back(std::move(rig));
  }
  const auto rows = job.run(dir);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_LE(rows[i][1], 1.0) << i;
}

// Samples of the width at up to a quarter of full scale (so that most results stay inside the clamps), from
// the generator's own bits.
std::vector<std::uint8_t> quarter_scale_noise(std::size_t samples, unsigned bits, std::mt19937& rng) {
  const unsigned bytes = (bits + 7) / 8;
  const std::uint64_t span = std::uint64_t{1} << (8 * bytes - 2);
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < samples; ++i) {
    const std::int64_t centre = bytes == 1 ? 128 : 0;
    const std::int64_t v = centre + static_cast<std::int64_t>(rng() % span) - static_cast<std::int64_t>(span / 2);
    for (unsigned k = 0; k < bytes; ++k) data.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * k)));
  }
  return data;
}

// y stored at the width, by the equaliser's table: clamped to one above the type's minimum and its maximum
// (8-bit: 0 and 255 around the centre 127), rounded to the nearest integer, halves to even.
long long stored(double y, unsigned bits) {
  if (bits <= 8) return static_cast<long long>(std::nearbyint(std::clamp(y + 127.0, 0.0, 255.0)));
  const double top = bits <= 16 ? 32767.0 : bits == 24 ? 8388607.0 : 2147483647.0;
  return static_cast<long long>(std::nearbyint(std::clamp(y, -top, top)));
}

// Every order the equaliser takes against the direct form (FirFilter over the decoded channel, the design
// before the change up to the seam, then the new design primed with the frames the history holds), through
// the whole component: widths, channel counts, buffers that split blocks anywhere (single frames
// included), a band change and order changes mid-stream. Below the crossover the samples are the direct
// form's exactly (the default 41 taps keep their output bit for bit); above it, within one step.
TEST(GraphicEqualizer, EveryOrderGivesTheDirectFormsSamplesAtTheSameOffsets) {
  struct Case {
    int order;
    std::uint16_t bits, channels;
    std::vector<std::size_t> buffers;
    int order_after;  // the order from the seam on (the 1 kHz band changes too)
  };
  const Case cases[] = {
      {41, 16, 2, {2048}, 41},        {41, 24, 1, {7, 1000, 1}, 41},   {201, 16, 2, {1000}, 201},
      {201, 24, 1, {1}, 201},         {501, 16, 1, {333, 7}, 501},     {501, 24, 2, {2048}, 501},
      {1001, 16, 2, {7}, 1001},       {1001, 24, 2, {4096, 1, 999}, 1001}, {1001, 8, 3, {512}, 1001},
      {1001, 32, 1, {1000}, 1001},    {1001, 12, 2, {64}, 1001},       {41, 16, 2, {1024}, 1001},
      {1001, 24, 1, {100}, 201},      {4001, 16, 2, {2048, 5}, 4001},
  };
  constexpr std::size_t kFrames = 20000, kSeam = 9000;
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    Rig rig;
    std::vector<std::pair<double, double>> bands;
    for (double f : kWindowBands) bands.push_back({f, 0.5 + static_cast<double>(rng() % 16) / 10.0});
    rig.bands(bands);
    rig.eq.Order(c.order);
    rig.start(44100, c.bits, c.channels);
    const std::vector<double> taps_before = rig.taps();
    const auto input = quarter_scale_noise(kFrames * c.channels, c.bits, rng);
    const std::size_t seam_bytes = kSeam * rig.format.nBlockAlign;
    rig.feed({input.begin(), input.begin() + static_cast<std::ptrdiff_t>(seam_bytes)}, c.buffers);
    rig.eq.Channels().Items(5).Coefficient(2.5);
    rig.eq.Order(c.order_after);
    rig.feed({input.begin() + static_cast<std::ptrdiff_t>(seam_bytes), input.end()}, c.buffers);
    const std::vector<double> taps_after = rig.taps();
    ASSERT_EQ(taps_after.size(), static_cast<std::size_t>(c.order_after));

    const auto in = decode(input, c.bits), out = decode(rig.out, c.bits);
    ASSERT_EQ(out.size(), in.size());
    const long long allowed = std::max(c.order, c.order_after) < static_cast<int>(ChannelFilter::kBlockConvolutionFromTaps) ? 0 : 1;
    long long largest = 0;
    std::size_t differing = 0;
    for (unsigned ch = 0; ch < c.channels; ++ch) {
      std::vector<double> x(kFrames), y(kFrames);
      for (std::size_t f = 0; f < kFrames; ++f) x[f] = static_cast<double>(in[f * c.channels + ch]) - (c.bits <= 8 ? 127.0 : 0.0);
      FirFilter before(taps_before);
      before.Filter(x.data(), y.data(), kSeam);
      const std::size_t history = static_cast<std::size_t>(c.order_after / 2);
      const std::size_t kept = std::min(history, static_cast<std::size_t>(c.order / 2));
      std::vector<double> primed(history, 0.0);
      std::copy(x.begin() + static_cast<std::ptrdiff_t>(kSeam - kept), x.begin() + static_cast<std::ptrdiff_t>(kSeam),
                primed.end() - static_cast<std::ptrdiff_t>(kept));
      FirFilter after(taps_after);
      after.Prime(primed.data(), primed.size());
      after.Filter(x.data() + kSeam, y.data() + kSeam, kFrames - kSeam);
      for (std::size_t f = 0; f < kFrames; ++f) {
        const long long d = std::llabs(out[f * c.channels + ch] - stored(y[f], c.bits));
        largest = std::max(largest, d);
        differing += d != 0 ? 1 : 0;
      }
    }
    // A step apart only where the exact result lies next to halfway: hardly ever (none in these inputs), so
    // an error of a fraction of a step, which would round most samples alike, still fails.
    EXPECT_TRUE(largest <= allowed && differing * 10000 <= in.size())
        << "order " << c.order << " -> " << c.order_after << ", " << c.bits << " bits, " << c.channels
        << " channels, buffers of " << c.buffers[0] << ": " << differing << " samples differ, by up to " << largest;
  }
}

}  // namespace
}  // namespace sorvin
