// wave_fixture.h: the sources of the conversion tests: 16-bit stereo PCM of a tone no two frames of which
// are alike, and that PCM as a plain WAV file.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace sorvin::app::testing {

// A 440 Hz tone with a slow ramp.
inline std::string pcm16(int rate, int frames) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      const double value = std::sin(2 * M_PI * 440 * i / rate + channel) * 12000 + (i % 97) - 48;
      const auto sample = static_cast<std::int16_t>(value);
      bytes += static_cast<char>(sample & 0xFF);
      bytes += static_cast<char>((sample >> 8) & 0xFF);
    }
  }
  return bytes;
}

inline std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}
inline std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

inline std::string wav_file(const std::string& pcm, int rate = 44100) {
  return "RIFF" + le32(static_cast<std::uint32_t>(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) +
         le32(static_cast<std::uint32_t>(rate)) + le32(static_cast<std::uint32_t>(rate * 4)) + le16(4) + le16(16) +
         "data" + le32(static_cast<std::uint32_t>(pcm.size())) + pcm;
}

}  // namespace sorvin::app::testing
