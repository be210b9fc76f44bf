// audio_buffer.h: the buffers that travel on pins, and the conversions between audio formats.
//
// TSigBlockBuffer holds bytes with copy-on-write sharing: copies share the data; MutableData() makes a
// private copy first when another holder shares it. TSigAudioBuffer adds the PCM format (interleaved
// little-endian integer samples: 8-bit unsigned, 16/24/32-bit signed). A buffer is owned by whoever holds
// it; a holder may use it on any thread, but one buffer object is not to be written by two threads at once.
//
// Conversions (pure, any thread, never throw):
//   - ConvertBuffers: the chain's plain rate change (no interpolation), as the Vorbis decoder uses it;
//   - CopyMapped: width and channel conversion by speaker position (a mono source feeds both front
//     speakers; output speakers the source lacks are silent; source speakers the output lacks are dropped);
//   - TSigRateConverter (libswresample, bound at its first use): the resampling rate change of the mixers'
//     inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/pack/sig_formats.h"

struct SwrContext;

namespace sorvin {

class TSigBlockBuffer {
 public:
  TSigBlockBuffer() = default;
  explicit TSigBlockBuffer(std::size_t byte_size);
  TSigBlockBuffer(const std::uint8_t* bytes, std::size_t byte_size);

  std::size_t ByteSize() const { return FData ? FData->size() : 0; }
  const std::uint8_t* Data() const { return FData ? FData->data() : nullptr; }
  // Writable bytes: a private copy is made first when the data is shared.
  std::uint8_t* MutableData();
  // Resizes the private data (copy-on-write as MutableData).
  void Resize(std::size_t byte_size);
  // True when another buffer object holds the same data.
  bool IsShared() const { return FData && FData.use_count() > 1; }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> FData;
};

struct TSigBufferFormat {
  std::uint32_t SampleRate = 0;
  std::uint16_t Bits = 0;
  std::uint16_t Channels = 0;
  std::uint32_t ChannelMask = 0;

  bool operator==(const TSigBufferFormat&) const = default;
  unsigned BytesPerSample() const { return (Bits + 7u) / 8u; }
  unsigned BlockAlign() const { return BytesPerSample() * Channels; }
  static TSigBufferFormat FromWave(const TSigWaveFormatExtensible& f);
};

class TSigAudioBuffer : public TSigBlockBuffer {
 public:
  TSigAudioBuffer() = default;
  // A silent buffer of `frames` frames (8-bit silence is 128).
  TSigAudioBuffer(const TSigBufferFormat& format, std::size_t frames);
  TSigAudioBuffer(const TSigBufferFormat& format, const std::uint8_t* bytes, std::size_t byte_size);

  const TSigBufferFormat& Format() const { return FFormat; }
  std::size_t Frames() const;

 private:
  TSigBufferFormat FFormat;
};

// Sample `index` (frame x channels + channel) as a 32-bit value scaled to full 32-bit range
// (8-bit: (byte - 128) << 24, 16-bit: v << 16, 24-bit: v << 8).
std::int32_t ReadSample32(const std::uint8_t* data, unsigned bytes_per_sample, std::size_t index);
// The reverse; narrowing keeps the upper bits (an arithmetic shift).
void WriteSample32(std::uint8_t* data, unsigned bytes_per_sample, std::size_t index, std::int32_t value);

// Rate change without interpolation: n input frames give Round(n x r_out / r_in) frames; equal rates
// return the input; for r_out < r_in output frame j is input frame j x (r_in div r_out); for r_out > r_in
// input frame j lands on output frame j x (r_out div r_in); only min(input, result) frames are placed,
// the rest stay silent. Channels and width are kept.
TSigAudioBuffer ConvertBuffers(const TSigAudioBuffer& input, std::uint32_t output_rate);

// Copies `frames` frames from source (from source_frame) into target (from target_frame), converting
// width and mapping channels by speaker position; the rates are not looked at. Frames beyond either
// buffer are not copied.
void CopyMapped(const TSigAudioBuffer& source, std::size_t source_frame, TSigAudioBuffer& target,
                std::size_t target_frame, std::size_t frames);

// The whole source in the target's format (rate excepted: see TSigRateConverter).
TSigAudioBuffer ConvertFormat(const TSigAudioBuffer& source, const TSigBufferFormat& target_format);

// A stateful resampler of interleaved 32-bit frames (libswresample), for one stream.
class TSigRateConverter {
 public:
  // Throws EDspException when libswresample refuses the rates, EDspDLLLoadError when it cannot be loaded.
  TSigRateConverter(std::uint32_t input_rate, std::uint32_t output_rate, unsigned channels);
  ~TSigRateConverter();
  TSigRateConverter(const TSigRateConverter&) = delete;
  TSigRateConverter& operator=(const TSigRateConverter&) = delete;

  // Appends the converted frames of `frames` input frames to out (interleaved).
  void Convert(const std::int32_t* input, std::size_t frames, std::vector<std::int32_t>& out);
  // Appends what the resampler still holds (at the end of a stream).
  void Drain(std::vector<std::int32_t>& out);

 private:
  SwrContext* FContext = nullptr;
  unsigned FChannels;
  std::uint32_t FInputRate, FOutputRate;
};

}  // namespace sorvin
