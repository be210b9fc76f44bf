// pcm_limits.h: the stream formats the pipeline carries, for the readers' checks of the format fields of a
// file before those fields size anything (buffers, frames, headers of the output).
//
// The limits hold what any format the program reads really uses (7.1 and 22.2 sound, rates up to 768 kHz)
// and what the outputs can hold: the frame size of the pipeline (16 bits of bytes) and the WAV header's
// bytes-per-second field (32 bits) stay in range for every format inside them.
// Failure: CheckPcmFormat raises EAudioException naming the field and its value:
//   "the channel count 65535 is outside 1 to 32". Any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace sorvin {

inline constexpr std::uint32_t kMaxPcmChannels = 32;
inline constexpr std::uint32_t kMaxPcmSampleRate = 768000;  // Hz

// Raises for a channel count or sample rate outside 1 to the limits above, and for a sample width other than
// 8, 16, 24 or 32 bits (bits 0 skips the width's test, for readers whose width is not yet known).
void CheckPcmFormat(std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t bits);
// Raises for a sample width other than 8, 16, 24 or 32 bits (0 included).
void CheckPcmWidth(std::uint32_t bits);

// A length in seconds as the 32-bit count the inputs report: rounded to nearest, and held to 0 ..
// 4,294,967,295 (a damaged header can state a length no real stream has; NaN gives 0).
inline std::uint32_t RoundedSeconds(double seconds) {
  if (!(seconds > 0)) return 0;
  constexpr double kMost = std::numeric_limits<std::uint32_t>::max();
  const double rounded = std::nearbyint(seconds);
  return rounded >= kMost ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(rounded);
}

}  // namespace sorvin
