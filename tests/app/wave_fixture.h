// wave_fixture.h: the sources of the conversion tests: 16-bit stereo PCM of a tone no two frames of which
// are alike, and that PCM as a plain WAV file.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "support/wav_fixtures.h"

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

inline std::string wav_file(const std::string& pcm, int rate = 44100) { return sorvin::testing::pcm_wav(pcm, 2, rate); }

}  // namespace sorvin::app::testing
