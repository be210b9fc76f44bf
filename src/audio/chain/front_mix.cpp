/*
 * Averages the front-left, front-right and front-centre channels of an interleaved buffer into one
 * front-centre channel with the same sample width and frame count. Each speaker's channel index
 * comes from the channel mask, or from the default mask for the channel count when the mask is 0,
 * and every sample passes through ReadSample32 and WriteSample32.
 */
#include "audio/chain/front_mix.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/pack/sig_formats.h"

namespace sorvin {
namespace {

// Speaker bits of the wave format's channel mask.
constexpr std::uint32_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCentre = 0x4;

}  // namespace

TSigAudioBuffer MixFrontsToMono(const TSigAudioBuffer& buffer) {
  const TSigBufferFormat& in = buffer.Format();
  const std::uint32_t mask = in.ChannelMask != 0 ? in.ChannelMask : DefaultChannelMask(in.Channels);
  // A channel's index is the rank of its speaker bit among the mask's bits.
  std::vector<unsigned> fronts;
  for (const std::uint32_t speaker : {kFrontLeft, kFrontRight, kFrontCentre}) {
    // With mask 0x7 and the centre bit 0x4, mask & 0x3 has two bits set, so the centre is channel
    // 2.
    const auto channel = static_cast<unsigned>(std::popcount(mask & (speaker - 1)));
    // The channel < Channels test drops a speaker whose rank falls past the buffer's channels.
    if ((mask & speaker) && channel < in.Channels) fronts.push_back(channel);
  }
  if (fronts.empty()) {
    for (unsigned channel = 0; channel < in.Channels; ++channel) fronts.push_back(channel);
  }
  TSigBufferFormat out = in;
  out.Channels = 1;
  out.ChannelMask = kFrontCentre;
  const std::size_t frames = buffer.Frames();
  TSigAudioBuffer mono(out, frames);
  if (frames == 0 || fronts.empty()) return mono;
  const unsigned bytes = in.BytesPerSample();
  const std::uint8_t* source = buffer.Data();
  std::uint8_t* target = mono.MutableData();
  const auto count = static_cast<std::int64_t>(fronts.size());
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::int64_t sum = 0;
    for (const unsigned channel : fronts) sum += ReadSample32(source, bytes, frame * in.Channels + channel);
    // The sum is 64-bit so that three 32-bit samples cannot overflow; the division truncates
    // toward zero, so -1 and -2 give -3 / 2 = -1.
    WriteSample32(target, bytes, frame, static_cast<std::int32_t>(sum / count));
  }
  return mono;
}

}  // namespace sorvin
