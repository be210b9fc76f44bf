/*
 * Validates a stream's channel count, sample rate and sample width, raising EAudioException with a
 * message naming the failing field.
 */
#include "audio/pipeline/pcm_limits.h"

#include "audio/pipeline/audio_exception.h"

namespace sorvin {
namespace {

void check_range(const char* field, std::uint64_t value, std::uint64_t most, const char* unit) {
  // Zero fails as well, since the accepted range starts at 1.
  if (value >= 1 && value <= most) return;
  // E.g. sample rate 0 gives "the sample rate 0 Hz is outside 1 to 768000 Hz".
  throw EAudioException(std::string("the ") + field + " " + std::to_string(value) + unit + " is outside 1 to " +
                        std::to_string(most) + unit);
}

}  // namespace

void CheckPcmFormat(std::uint32_t channels, std::uint32_t sample_rate, std::uint32_t bits) {
  check_range("channel count", channels, kMaxPcmChannels, "");
  check_range("sample rate", sample_rate, kMaxPcmSampleRate, " Hz");
  if (bits != 0) CheckPcmWidth(bits);
}

void CheckPcmWidth(std::uint32_t bits) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw EAudioException("the sample width " + std::to_string(bits) + " bits is not 8, 16, 24 or 32 bits");
}

}  // namespace sorvin
