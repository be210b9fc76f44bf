#include "audio/chain/graphic_equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::vector<TSigGraphicEqualizer::Band> TSigGraphicEqualizer::ActingBands() const {
  auto lock = WriteLock();
  // A band centred at or above half the sample rate has no frequencies of its own in the stream: a design
  // for it would fold back onto the bands below (at 8,000 Hz the 4 and 8 kHz bands more than double a
  // flat level). Such a band is left out as a disabled one is, so the highest band below takes the rest.
  const double half_rate = FWaveFormat.nSamplesPerSec / 2.0;
  std::vector<Band> bands;
  for (std::size_t i = 0; i < FChannels.Count(); ++i) {
    const auto& item = FChannels.Items(i);
    if (item.Enabled() && item.Frequency() < half_rate) bands.push_back({item.Frequency(), item.Coefficient()});
  }
  std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.frequency < b.frequency; });
  return bands;
}

void TSigGraphicEqualizer::IntInit(const std::vector<Band>& bands) {
  auto lock = WriteLock();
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

  // The highest band lies below half the rate, so its cutoff does too: its high-pass is always made.
  const float high_cut = split_point2(f[n - 1], f[n - 2]);
  DspRealHighPassCalc(taps, FOrder, FWindowType, FAlpha, rate, high_cut);
  add_scaled(FTaps, taps, bands[n - 1].gain);
}

void TSigGraphicEqualizer::Init(bool redesign) {
  auto lock = WriteLock();
  IntStreamStop();
  FTaps.assign(static_cast<std::size_t>(FOrder), 0.0);
  const std::vector<Band> bands = ActingBands();
  FPassesUnchanged = bands.size() <= 1;
  if (!FPassesUnchanged)
    IntInit(bands);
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

// The nearest integer, halves to even (the rounding mode in force, which is to nearest); y must fit 32 bits.
inline std::int32_t round_to_int(double y) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(y));  // what std::nearbyint gives, without a library call per sample
#else
  return static_cast<std::int32_t>(std::nearbyint(y));
#endif
}

// One stored sample width: how the filter takes a sample (8-bit: byte - 127) and stores its result, clamped
// to one above the type's minimum and the maximum (8-bit: 0 and 255 around the centre 127).
template <unsigned kBytes>
struct Width {
  static constexpr unsigned kStoredBytes = kBytes;
  static double read(const std::uint8_t* p) {
    if constexpr (kBytes == 1) {
      return static_cast<double>(p[0]) - 127.0;
    } else if constexpr (kBytes == 2) {
      return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    } else if constexpr (kBytes == 3) {
      std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
      if (v & 0x800000) v -= 0x1000000;
      return v;
    } else {
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                       (static_cast<std::uint32_t>(p[2]) << 16) |
                                       (static_cast<std::uint32_t>(p[3]) << 24));
    }
  }
  // Clamping before rounding gives what rounding and then clamping to the limits gives (a value just inside
  // a limit rounds to at most the limit), without a branch per sample.
  static void write(std::uint8_t* p, double y) {
    if constexpr (kBytes == 1) {
      p[0] = static_cast<std::uint8_t>(round_to_int(std::min(std::max(y + 127.0, 0.0), 255.0)));
    } else {
      constexpr double kTop = kBytes == 2 ? 32767.0 : kBytes == 3 ? 8388607.0 : 2147483647.0;
      const std::int32_t out = round_to_int(std::min(std::max(y, -kTop), kTop));
      for (unsigned i = 0; i < kBytes; ++i) p[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(out) >> (8 * i));
    }
  }
};

// Runs f(Width<bytes>{}) for the stored width of `bits` (a supported one).
template <class F>
void with_width(unsigned bits, F&& f) {
  if (bits <= 8)
    f(Width<1>{});
  else if (bits <= 16)
    f(Width<2>{});
  else if (bits == 24)
    f(Width<3>{});
  else
    f(Width<4>{});
}

// Channel c of `frames` interleaved frames of `channels` samples, as the filter takes it.
void read_channel(const std::uint8_t* data, unsigned bits, unsigned channels, unsigned c, std::size_t frames,
                  double* out) {
  with_width(bits, [&](auto width) {
    constexpr unsigned kBytes = decltype(width)::kStoredBytes;
    const std::size_t stride = std::size_t{channels} * kBytes;
    const std::uint8_t* p = data + std::size_t{c} * kBytes;
    for (std::size_t fr = 0; fr < frames; ++fr, p += stride) out[fr] = decltype(width)::read(p);
  });
}

// Stores the filtered values of channel c.
void write_channel(std::uint8_t* data, unsigned bits, unsigned channels, unsigned c, std::size_t frames,
                   const double* in) {
  with_width(bits, [&](auto width) {
    constexpr unsigned kBytes = decltype(width)::kStoredBytes;
    const std::size_t stride = std::size_t{channels} * kBytes;
    std::uint8_t* p = data + std::size_t{c} * kBytes;
    for (std::size_t fr = 0; fr < frames; ++fr, p += stride) decltype(width)::write(p, in[fr]);
  });
}

// Stereo samples stored in two bytes, the common case, both channels at once: read_channel and write_channel
// of channels 0 and 1, two frames at a time in SSE2 registers (the same conversions, clamps and rounding).
void read_stereo16(const std::uint8_t* data, std::size_t frames, double* left, double* right) {
  std::size_t fr = 0;
#if defined(__SSE2__)
  for (; fr + 2 <= frames; fr += 2) {
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(data + fr * 4));  // L0 R0 L1 R1
    const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pair, pair), 16);            // the same, 32-bit
    const __m128i lefts = _mm_shuffle_epi32(wide, _MM_SHUFFLE(3, 1, 2, 0));              // L0 L1 R0 R1
    _mm_storeu_pd(left + fr, _mm_cvtepi32_pd(lefts));
    _mm_storeu_pd(right + fr, _mm_cvtepi32_pd(_mm_shuffle_epi32(lefts, _MM_SHUFFLE(1, 0, 3, 2))));
  }
#endif
  for (; fr < frames; ++fr) {
    left[fr] = Width<2>::read(data + fr * 4);
    right[fr] = Width<2>::read(data + fr * 4 + 2);
  }
}

void write_stereo16(std::uint8_t* data, std::size_t frames, const double* left, const double* right) {
  std::size_t fr = 0;
#if defined(__SSE2__)
  const __m128d top = _mm_set1_pd(32767.0), bottom = _mm_set1_pd(-32767.0);
  for (; fr + 2 <= frames; fr += 2) {
    // max, then min, as Width<2>::write clamps; the conversion rounds as round_to_int does.
    const __m128i l = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_loadu_pd(left + fr), bottom), top));
    const __m128i r = _mm_cvtpd_epi32(_mm_min_pd(_mm_max_pd(_mm_loadu_pd(right + fr), bottom), top));
    const __m128i frames32 = _mm_unpacklo_epi32(l, r);  // L0 R0 L1 R1, within 16 bits after the clamp
    _mm_storel_epi64(reinterpret_cast<__m128i*>(data + fr * 4), _mm_packs_epi32(frames32, frames32));
  }
#endif
  for (; fr < frames; ++fr) {
    Width<2>::write(data + fr * 4, left[fr]);
    Width<2>::write(data + fr * 4 + 2, right[fr]);
  }
}

}  // namespace

void TSigGraphicEqualizer::Prime() {
  const unsigned bits = FWaveFormat.wBitsPerSample;
  if (!SupportedWidth(bits)) return;
  const unsigned channels = FWaveFormat.nChannels;
  for (unsigned c = 0; c < channels && c < FStates.size(); ++c) {
    read_channel(FDelayBuffer.data(), bits, channels, c, FDelayBufferFrames, FStates[c].Place(FDelayBufferFrames));
    FStates[c].PrimePlaced();
  }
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
  if (FPassesUnchanged) return input;
  const unsigned bits = FWaveFormat.wBitsPerSample;
  if (!SupportedWidth(bits)) return input;
  const unsigned channels = FWaveFormat.nChannels;
  const std::size_t align = FWaveFormat.nBlockAlign;
  if (channels == 0 || align == 0) return input;
  const std::size_t frames = input.ByteSize() / align;
  if (frames == 0) return input;
  std::uint8_t* data = input.MutableData();
  if (channels == 2 && align == 4 && FStates.size() >= 2) {
    if (FChannelOut.size() < 2 * frames) FChannelOut.resize(2 * frames);
    double* left_out = FChannelOut.data();
    double* right_out = left_out + frames;
    read_stereo16(data, frames, FStates[0].Place(frames), FStates[1].Place(frames));
    FStates[0].FilterPlaced(left_out);
    FStates[1].FilterPlaced(right_out);
    write_stereo16(data, frames, left_out, right_out);
    return input;
  }
  if (FChannelOut.size() < frames) FChannelOut.resize(frames);
  for (unsigned c = 0; c < channels && c < FStates.size(); ++c) {
    read_channel(data, bits, channels, c, frames, FStates[c].Place(frames));
    FStates[c].FilterPlaced(FChannelOut.data());
    write_channel(data, bits, channels, c, frames, FChannelOut.data());
  }
  return input;
}

}  // namespace sorvin
