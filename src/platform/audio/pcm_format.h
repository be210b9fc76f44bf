// pcm_format.h: the sample layouts the sound layer plays and records, and the volume gain.
// Samples are interleaved little-endian; U8 is unsigned (128 is silence), S24_3 is packed into 3 bytes.
// Plain values and pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvin::audio {

enum class SampleFormat { U8, S16, S24_3, S32 };

// Bytes of one sample (1, 2, 3 or 4).
int bytes_per_sample(SampleFormat format);
// U8 for 8, S16 for 16, S24_3 for 24, S32 for 32; throws SoundError "Unsupported bits per sample: N" else.
SampleFormat sample_format_for_bits(int bits_per_sample);
// The silence byte: 128 for U8, else 0.
uint8_t silence_byte(SampleFormat format);

struct PcmFormat {
  SampleFormat sample_format = SampleFormat::S16;
  int channels = 2;  // 1 to 8
  int rate = 44100;  // frames per second

  int bytes_per_frame() const { return bytes_per_sample(sample_format) * channels; }
  int bytes_per_second() const { return bytes_per_frame() * rate; }
  bool operator==(const PcmFormat&) const = default;
};

// Throws SoundError when channels are outside 1..8 or the rate outside 1..768000.
void check_format(const PcmFormat& format);

// Volume in hundredths of a decibel, as DirectSound counts it: 0 is full volume, -10000 silence.
constexpr int32_t kVolumeFull = 0;
constexpr int32_t kVolumeSilent = -10000;
// The linear gain 10^(v/2000); exactly 0 at -10000 and below, exactly 1 at 0 and above.
double volume_gain(int32_t hundredths_db);
// Scales `frames` interleaved frames in place by the gain of the volume, rounding to the nearest value
// (ties to even) and clamping to the sample range. Full volume leaves the bytes untouched.
void apply_volume(void* data, std::size_t frames, const PcmFormat& format, int32_t hundredths_db);

}  // namespace sorvin::audio
