#include "audio/chain/graphic_equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace sorvin {

void TSigGraphicEqualizerChannelItem::Assign(const TLockCollectionItem& source) {
  const auto& s = static_cast<const TSigGraphicEqualizerChannelItem&>(source);
  Coefficient(s.Coefficient());
  Frequency(s.Frequency());
  Enabled(s.Enabled());
}

std::size_t TSigGraphicEqualizerChannels::GetActiveCount() const {
  auto lock = Owner().ReadLock();
  std::size_t active = 0;
  for (std::size_t i = 0; i < Count(); ++i) active += Items(i).Enabled() ? 1 : 0;
  return active;
}

void TSigGraphicEqualizerChannels::NewItemCreated(TLockCollectionItem& item) {
  auto& band = static_cast<TSigGraphicEqualizerChannelItem&>(item);
  const std::size_t count = Count();
  band.Frequency(count <= 1 ? 31.25 : Items(count - 2).Frequency() * 2.0);
}

TSigGraphicEqualizer::FirState::FirState(const std::vector<double>& t) : taps(t), delay(2 * t.size(), 0.0) {}

double TSigGraphicEqualizer::FirState::Filter(double x) {
  const std::size_t n = taps.size();
  pos = (pos == 0) ? n - 1 : pos - 1;
  delay[pos] = x;
  delay[pos + n] = x;
  const double* d = delay.data() + pos;
  double y = 0.0;
  for (std::size_t k = 0; k < n; ++k) y += taps[k] * d[k];
  return y;
}

TSigGraphicEqualizer::TSigGraphicEqualizer() {
  FChannels.OnChanged = [this] { Recalc(); };
}

TSigGraphicEqualizer::~TSigGraphicEqualizer() {
  Threaded(false);
  FChannels.OnChanged = nullptr;
}

void TSigGraphicEqualizer::Order(int value) {
  if (value < 5) value = 5;
  if (value % 2 == 0) ++value;
  Change(FOrder, value, [this] { Recalc(); });
}

double TSigGraphicEqualizer::Taps(std::size_t index) const {
  auto lock = ReadLock();
  if (index >= FTaps.size()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return FTaps[index];
}

std::size_t TSigGraphicEqualizer::TapsCount() const {
  auto lock = ReadLock();
  return FTaps.size();
}

void TSigGraphicEqualizer::Recalc() {
  auto lock = WriteLock();
  if (FOpened) FNeedsRecalc = true;
}

void TSigGraphicEqualizer::AudioStreamStart(TPinStartWaveOperation& op) {
  TSigCommonFilter::AudioStreamStart(op);
  Init(false);
}

void TSigGraphicEqualizer::StreamStop() {
  TSigCommonFilter::StreamStop();
  IntStreamStop();
}

void TSigGraphicEqualizer::IntStreamStop() {
  auto lock = WriteLock();
  if (!FOpened) return;
  FStates.clear();
  FOpened = false;
}

namespace {

float to_single(double v) { return static_cast<float>(v); }

// f(0) + (f(1) - f(0)) x 1 / 3, in single precision.
float split_point2(float high, float low) {
  return to_single(static_cast<double>(low) + (static_cast<double>(high) - static_cast<double>(low)) * 1.0 / 3.0);
}

// The half width of a middle band: ((H - M)(M - L)) / ((H - M) + (M - L)), each difference and the result
// in single precision.
float split_point(float high, float mid, float low) {
  const float upper = to_single(static_cast<double>(high) - mid);
  const float lower = to_single(static_cast<double>(mid) - low);
  return to_single((static_cast<double>(upper) * lower) / (static_cast<double>(upper) + lower));
}

void add_scaled(std::vector<double>& into, const TDspTaps& taps, double gain) {
  const std::size_t n = std::min(into.size(), taps.size());
  for (std::size_t i = 0; i < n; ++i) into[i] += taps[i] * gain;
}

}  // namespace

void TSigGraphicEqualizer::IntInit() {
  auto lock = WriteLock();
  struct Band {
    double frequency;
    double gain;
  };
  std::vector<Band> bands;
  for (std::size_t i = 0; i < FChannels.Count(); ++i) {
    const auto& item = FChannels.Items(i);
    if (item.Enabled()) bands.push_back({item.Frequency(), item.Coefficient()});
  }
  std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.frequency < b.frequency; });
  const std::size_t n = bands.size();
  std::vector<float> f(n);
  for (std::size_t i = 0; i < n; ++i) f[i] = to_single(bands[i].frequency);
  const double rate = FWaveFormat.nSamplesPerSec;
  std::fill(FTaps.begin(), FTaps.end(), 0.0);
  TDspTaps taps;

  const float low_cut = split_point2(f[1], f[0]);
  DspRealLowPassCalc(taps, FOrder, FWindowType, FAlpha, rate, low_cut);
  add_scaled(FTaps, taps, bands[0].gain);

  for (std::size_t i = 1; i + 1 < n; ++i) {
    const float upper = to_single(static_cast<double>(f[i + 1]) - f[i]);
    const float lower = to_single(static_cast<double>(f[i]) - f[i - 1]);
    // Coinciding bands give a zero divisor: such a band adds nothing (no NaN taps).
    if (static_cast<double>(upper) + lower == 0.0) continue;
    const double w = split_point(f[i + 1], f[i], f[i - 1]);
    DspRealBandPassCalc(taps, FOrder, FWindowType, FAlpha, rate, bands[i].frequency + w, bands[i].frequency - w);
    add_scaled(FTaps, taps, bands[i].gain);
  }

  // The high-pass is kept when the sample rate itself (not half of it) reaches the cutoff.
  const float high_cut = split_point2(f[n - 1], f[n - 2]);
  if (rate >= high_cut) {
    DspRealHighPassCalc(taps, FOrder, FWindowType, FAlpha, rate, high_cut);
    add_scaled(FTaps, taps, bands[n - 1].gain);
  }
}

void TSigGraphicEqualizer::Init(bool redesign) {
  auto lock = WriteLock();
  IntStreamStop();
  FTaps.assign(static_cast<std::size_t>(FOrder), 0.0);
  if (FChannels.GetActiveCount() > 1)
    IntInit();
  else
    std::fill(FTaps.begin(), FTaps.end(), 1.0);
  FStates.clear();
  for (unsigned c = 0; c < FWaveFormat.nChannels; ++c) FStates.emplace_back(FTaps);
  FOpened = true;
  const std::size_t history_frames = static_cast<std::size_t>(FOrder / 2);
  const std::size_t align = FWaveFormat.nBlockAlign;
  if (redesign) {
    FNeedsRecalc = false;
    // An Order change since the stream start: the history takes the new length, keeping its most
    // recent frames (new older frames are silence).
    if (history_frames != FDelayBufferFrames) {
      std::vector<std::uint8_t> resized(history_frames * align, 0);
      if (FWaveFormat.wBitsPerSample <= 8) std::fill(resized.begin(), resized.end(), std::uint8_t{127});
      const std::size_t keep = std::min(history_frames, FDelayBufferFrames);
      if (keep > 0)
        std::memcpy(resized.data() + (history_frames - keep) * align,
                    FDelayBuffer.data() + (FDelayBufferFrames - keep) * align, keep * align);
      FDelayBuffer.swap(resized);
      FDelayBufferFrames = history_frames;
    }
    Prime();
  } else {
    FDelayBufferFrames = history_frames;
    // A zeroed history: 8-bit zero level is the filter's centre 127 (so it primes with zeros too).
    FDelayBuffer.assign(history_frames * align, FWaveFormat.wBitsPerSample <= 8 ? 127 : 0);
    FDelayBufferFilledSize = 0;
    FNeedsRecalc = false;
  }
}

bool TSigGraphicEqualizer::SupportedWidth(unsigned bits) {
  return bits <= 8 || (bits >= 9 && bits <= 16) || bits == 24 || bits == 32;
}

namespace {

// The sample of an interleaved buffer as the filter takes it.
double read_input(const std::uint8_t* data, unsigned bits, std::size_t index) {
  if (bits <= 8) return static_cast<double>(data[index]) - 127.0;
  if (bits <= 16) {
    const std::uint8_t* p = data + index * 2;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8));
  }
  if (bits == 24) {
    const std::uint8_t* p = data + index * 3;
    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (v & 0x800000) v -= 0x1000000;
    return v;
  }
  const std::uint8_t* p = data + index * 4;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}

// Clamps, rounds (halves to even) and stores one filtered value.
void write_output(std::uint8_t* data, unsigned bits, std::size_t index, double y) {
  if (bits <= 8) {
    double v = y + 127.0;
    std::uint8_t out;
    if (v < 0.0)
      out = 0;
    else if (v >= 255.0)
      out = 255;
    else
      out = static_cast<std::uint8_t>(std::nearbyint(v));
    data[index] = out;
    return;
  }
  if (bits <= 16) {
    std::int32_t out;
    if (y < -32767.0)
      out = -32767;
    else if (y >= 32767.0)
      out = 32767;
    else
      out = static_cast<std::int32_t>(std::nearbyint(y));
    std::uint8_t* p = data + index * 2;
    p[0] = static_cast<std::uint8_t>(out);
    p[1] = static_cast<std::uint8_t>(out >> 8);
    return;
  }
  if (bits == 24) {
    std::int32_t out;
    if (y < -8388607.0)
      out = -8388607;
    else if (y >= 8388607.0)
      out = 8388607;
    else
      out = static_cast<std::int32_t>(std::nearbyint(y));
    std::uint8_t* p = data + index * 3;
    p[0] = static_cast<std::uint8_t>(out);
    p[1] = static_cast<std::uint8_t>(out >> 8);
    p[2] = static_cast<std::uint8_t>(out >> 16);
    return;
  }
  std::int32_t out;
  if (y < -2147483647.0)
    out = -2147483647;
  else if (y >= 2147483647.0)
    out = 2147483647;
  else
    out = static_cast<std::int32_t>(std::nearbyint(y));
  std::uint8_t* p = data + index * 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(out) >> (8 * i));
}

}  // namespace

void TSigGraphicEqualizer::Prime() {
  const unsigned bits = FWaveFormat.wBitsPerSample;
  if (!SupportedWidth(bits)) return;
  const unsigned channels = FWaveFormat.nChannels;
  for (unsigned c = 0; c < channels && c < FStates.size(); ++c)
    for (std::size_t fr = 0; fr < FDelayBufferFrames; ++fr)
      (void)FStates[c].Filter(read_input(FDelayBuffer.data(), bits, fr * channels + c));
}

void TSigGraphicEqualizer::UpdateHistory(const TSigAudioBuffer& input) {
  const std::size_t align = FWaveFormat.nBlockAlign;
  const std::size_t size = FDelayBufferFrames;
  if (size == 0 || align == 0) return;
  const std::size_t frames = input.ByteSize() / align;
  const std::uint8_t* data = input.Data();
  if (frames >= size) {
    std::memcpy(FDelayBuffer.data(), data + (frames - size) * align, size * align);
  } else if (frames > 0) {
    std::memmove(FDelayBuffer.data(), FDelayBuffer.data() + frames * align, (size - frames) * align);
    std::memcpy(FDelayBuffer.data() + (size - frames) * align, data, frames * align);
  }
  FDelayBufferFilledSize = static_cast<std::int32_t>(std::min(size, static_cast<std::size_t>(FDelayBufferFilledSize) + frames));
}

TSigAudioBuffer TSigGraphicEqualizer::FilterInternalOperation(TSigAudioBuffer input) {
  auto lock = WriteLock();
  if (FChannels.GetActiveCount() <= 1) return input;
  if (!FOpened) return input;  // no stream start seen
  if (FNeedsRecalc) Init(true);
  UpdateHistory(input);
  const unsigned bits = FWaveFormat.wBitsPerSample;
  if (!SupportedWidth(bits)) return input;
  const unsigned channels = FWaveFormat.nChannels;
  const std::size_t align = FWaveFormat.nBlockAlign;
  if (channels == 0 || align == 0) return input;
  const std::size_t frames = input.ByteSize() / align;
  if (frames == 0) return input;
  std::uint8_t* data = input.MutableData();
  for (unsigned c = 0; c < channels && c < FStates.size(); ++c) {
    FirState& state = FStates[c];
    for (std::size_t fr = 0; fr < frames; ++fr) {
      const std::size_t index = fr * channels + c;
      write_output(data, bits, index, state.Filter(read_input(data, bits, index)));
    }
  }
  return input;
}

}  // namespace sorvin
