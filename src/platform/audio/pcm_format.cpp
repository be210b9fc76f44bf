/*
 * Maps bit depths to sample layouts, checks a format's channel count and rate, and scales
 * interleaved little-endian samples in place by a gain derived from hundredths of a decibel.
 * apply_volume takes its gain from volume_gain and returns at once on exactly 1, so full volume
 * costs nothing; otherwise each sample is decoded to a signed integer, multiplied, rounded and
 * clamped by scaled, and written back in the same layout. Every function is stateless.
 */
#include "platform/audio/pcm_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/sound_error.h"

namespace sorvin::audio {

int bytes_per_sample(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8: return 1;
    case SampleFormat::S16: return 2;
    case SampleFormat::S24_3: return 3;
    case SampleFormat::S32: return 4;
  }
  // Reached only for a value outside the four enumerators; it falls back to the S16 size.
  return 2;
}

SampleFormat sample_format_for_bits(int bits_per_sample) {
  switch (bits_per_sample) {
    case 8: return SampleFormat::U8;
    case 16: return SampleFormat::S16;
    case 24: return SampleFormat::S24_3;
    case 32: return SampleFormat::S32;
  }
  throw SoundError("Unsupported bits per sample: " + std::to_string(bits_per_sample));
}

uint8_t silence_byte(SampleFormat format) { return format == SampleFormat::U8 ? 128 : 0; }

void check_format(const PcmFormat& format) {
  if (format.channels < 1 || format.channels > 8)
    throw SoundError("Unsupported number of channels: " + std::to_string(format.channels));
  if (format.rate < 1 || format.rate > 768000)
    throw SoundError("Unsupported sample rate: " + std::to_string(format.rate));
}

double volume_gain(int32_t hundredths_db) {
  if (hundredths_db <= kVolumeSilent) return 0.0;
  if (hundredths_db >= kVolumeFull) return 1.0;
  // 2000 hundredths is 20 dB of amplitude, so -600 gives 10^-0.3, about 0.501, and -2000 gives
  // 0.1.
  return std::pow(10.0, hundredths_db / 2000.0);
}

namespace {

// Rounding happens before the clamp: with gain 0.5, sample 3 gives 1.5, rounded to 2, and sample 5
// gives 2.5, rounded to 2.
int64_t scaled(int64_t sample, double gain, int64_t low, int64_t high) {
  const double value = std::nearbyint(static_cast<double>(sample) * gain);  // default mode: ties to even
  return std::clamp(static_cast<int64_t>(value), low, high);
}

}  // namespace

void apply_volume(void* data, std::size_t frames, const PcmFormat& format, int32_t hundredths_db) {
  const double gain = volume_gain(hundredths_db);
  if (gain == 1.0) return;
  auto* bytes = static_cast<uint8_t*>(data);
  const std::size_t samples = frames * static_cast<std::size_t>(format.channels);
  switch (format.sample_format) {
    case SampleFormat::U8:
      for (std::size_t i = 0; i < samples; ++i)
        bytes[i] = static_cast<uint8_t>(scaled(int64_t{bytes[i]} - 128, gain, -128, 127) + 128);
      break;
    case SampleFormat::S16:
      for (std::size_t i = 0; i < samples; ++i) {
        uint8_t* p = bytes + 2 * i;
        // The int16_t cast reinterprets the two bytes as signed, so 0xFF 0xFF reads as -1.
        const int16_t s = static_cast<int16_t>(p[0] | (p[1] << 8));
        const auto v = static_cast<uint16_t>(scaled(s, gain, INT16_MIN, INT16_MAX));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
      break;
    case SampleFormat::S24_3:
      for (std::size_t i = 0; i < samples; ++i) {
        uint8_t* p = bytes + 3 * i;
        int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
        // Sign-extends the 24-bit value: 0xFFFFFF becomes -1 and 0x800000 becomes -8388608.
        if (s & 0x800000) s -= 0x1000000;
        // Casting a negative result to uint32_t keeps its two's-complement bits, so the three low
        // bytes written are the packed 24-bit sample.
        const auto v = static_cast<uint32_t>(scaled(s, gain, -0x800000, 0x7FFFFF));
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
      }
      break;
    case SampleFormat::S32:
      for (std::size_t i = 0; i < samples; ++i) {
        uint8_t* p = bytes + 4 * i;
        int32_t s;
        std::memcpy(&s, p, 4);  // little-endian host
        const auto v = static_cast<int32_t>(scaled(s, gain, INT32_MIN, INT32_MAX));
        std::memcpy(p, &v, 4);
      }
      break;
  }
}

}  // namespace sorvin::audio
