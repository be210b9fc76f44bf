/*
 * Builds and serialises wave format records. to_bytes writes each field little-endian at its fixed
 * offset, and pcm_bytes reuses the first 18 bytes as a plain PCM header. MakeWaveFormat derives
 * the size fields from the rate, bits and channels.
 */
#include "platform/pack/sig_formats.h"

#include <cstring>

namespace sorvin {

namespace {
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::array<std::uint8_t, 40> TSigWaveFormatExtensible::to_bytes() const {
  std::array<std::uint8_t, 40> b{};
  put16(&b[0], wFormatTag);
  put16(&b[2], nChannels);
  put32(&b[4], nSamplesPerSec);
  put32(&b[8], nAvgBytesPerSec);
  put16(&b[12], nBlockAlign);
  put16(&b[14], wBitsPerSample);
  put16(&b[16], cbSize);
  put16(&b[18], wValidBitsPerSample);
  put32(&b[20], dwChannelMask);
  std::memcpy(&b[24], SubFormat.data(), 16);
  return b;
}

std::array<std::uint8_t, 18> TSigWaveFormatExtensible::pcm_bytes() const {
  std::array<std::uint8_t, 18> b{};
  const auto all = to_bytes();
  std::memcpy(b.data(), all.data(), 18);
  // The tag and extra-size fields are overwritten in place; the other fields stay as to_bytes
  // wrote them.
  put16(&b[0], kSigFormatPcm);
  put16(&b[16], 0);
  return b;
}

std::uint32_t DefaultChannelMask(unsigned channels) {
  // Shifting a 32-bit 1 by 32 or more is undefined, so such counts get every bit. Otherwise 2
  // channels give binary 11, which is 3.
  if (channels >= 32) return 0xFFFFFFFFu;
  return (1u << channels) - 1u;
}

TSigWaveFormatExtensible MakeWaveFormat(std::uint32_t sample_rate, std::uint16_t bits, std::uint16_t channels,
                                        std::uint32_t channel_mask) {
  TSigWaveFormatExtensible f;
  f.nChannels = channels;
  f.nSamplesPerSec = sample_rate;
  f.wBitsPerSample = bits;
  f.wValidBitsPerSample = bits;
  // Bytes per sample round up: 24-bit stereo gives 3 * 2 = 6. At 48000 Hz, nAvgBytesPerSec is then
  // 288000.
  f.nBlockAlign = static_cast<std::uint16_t>((bits + 7) / 8 * channels);
  f.nAvgBytesPerSec = f.nBlockAlign * sample_rate;
  f.dwChannelMask = channel_mask != 0 ? channel_mask : DefaultChannelMask(channels);
  return f;
}

}  // namespace sorvin
