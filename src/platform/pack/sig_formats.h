// sig_formats.h: the format records of the signal chain.
//
// TSigWaveFormatExtensible is the 40-byte extensible wave format every stream start carries (little-endian
// when written to a file: to_bytes / from_bytes). TSigAudioFormat is a component's output-format setting,
// TSigAudioPlayerSegment a player's sample range, TPackDefaultEnabledMasterPumping a claim on a chain's
// pump. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>

namespace sorvin {

inline constexpr std::uint16_t kSigFormatPcm = 0x0001;
inline constexpr std::uint16_t kSigFormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM in byte order.
inline constexpr std::array<std::uint8_t, 16> kSigSubtypePcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                                0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct TSigWaveFormatExtensible {
  std::uint16_t wFormatTag = kSigFormatExtensible;
  std::uint16_t nChannels = 0;
  std::uint32_t nSamplesPerSec = 0;
  std::uint32_t nAvgBytesPerSec = 0;
  std::uint16_t nBlockAlign = 0;
  std::uint16_t wBitsPerSample = 0;
  std::uint16_t cbSize = 22;
  std::uint16_t wValidBitsPerSample = 0;
  std::uint32_t dwChannelMask = 0;
  std::array<std::uint8_t, 16> SubFormat = kSigSubtypePcm;

  bool operator==(const TSigWaveFormatExtensible&) const = default;

  // The 40 bytes as a file holds them.
  std::array<std::uint8_t, 40> to_bytes() const;
  // The first 18 bytes as the plain PCM record (format tag 1, extra size 0).
  std::array<std::uint8_t, 18> pcm_bytes() const;
};

// An integer PCM format: block align, bytes per second and valid bits follow from the arguments. A channel
// mask of 0 means the default one (DefaultChannelMask).
TSigWaveFormatExtensible MakeWaveFormat(std::uint32_t sample_rate, std::uint16_t bits, std::uint16_t channels,
                                        std::uint32_t channel_mask = 0);
// The lowest n speaker bits, 2^n - 1 (mono is front left, stereo front left and right).
std::uint32_t DefaultChannelMask(unsigned channels);

struct TSigAudioFormat {
  std::uint32_t SampleRate = 11025;
  std::uint16_t Channels = 2;
  std::uint16_t Bits = 16;
  std::uint32_t ChannelMask = 3;
  std::uint32_t BufferSize = 1024;  // frames per output buffer

  bool operator==(const TSigAudioFormat&) const = default;
  TSigWaveFormatExtensible WaveFormat() const { return MakeWaveFormat(SampleRate, Bits, Channels, ChannelMask); }
};

struct TSigAudioPlayerSegment {
  bool Enabled = false;
  std::int64_t StartSample = 0;
  std::int64_t StopSample = 100;
  bool operator==(const TSigAudioPlayerSegment&) const = default;
};

struct TPackDefaultEnabledMasterPumping {
  bool Enabled = true;
  std::uint32_t Priority = 10;
  bool operator==(const TPackDefaultEnabledMasterPumping&) const = default;
};

}  // namespace sorvin
