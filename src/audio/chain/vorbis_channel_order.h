// vorbis_channel_order.h: where the channels of a Vorbis stream sit (the Vorbis I channel order for 1 to 8
// channels) and the permutation between it and a wave stream's speaker-mask order (channels in the order of
// their speaker bits, lowest first).
// Thread: any (pure functions).
#pragma once

#include <cstdint>
#include <vector>

namespace sorvin {

// The speaker mask of a decoded Vorbis stream of `channels` channels: front centre for mono (the converters
// feed it to both front speakers), front left and right for two, the usual masks up to eight channels, and
// the lowest `channels` bits beyond that (where Vorbis fixes no order).
std::uint32_t vorbis_speaker_mask(int channels);

// For a wave stream of `channels` channels with `channel_mask` (0: the usual mask for that count): entry v is
// the wave channel that goes to Vorbis channel v. The identity when the mask does not hold the speakers
// Vorbis expects for that count (side and back speakers count as one another), and for 1, 2 or more than 8
// channels.
std::vector<int> wave_to_vorbis_order(int channels, std::uint32_t channel_mask);

// For a decoded stream: entry w is the Vorbis channel that goes to wave channel w of
// vorbis_speaker_mask(channels).
std::vector<int> vorbis_to_wave_order(int channels);

}  // namespace sorvin
