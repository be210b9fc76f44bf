// channel_order.h: moving the channels of interleaved PCM between the pipeline's order and the orders the
// codecs store. The pipeline carries WAV order (front left, front right, centre, LFE, back left, back right,
// front left/right of centre, back centre, side left, side right: the bit order of a WAV channel mask);
// Vorbis and AAC store their own orders, fixed per channel count.
//
// Pure functions; any thread. Never fail: a layout the tables do not know is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvin {

// For each channel of a Vorbis stream of `channels` channels (Vorbis I, section 4.3.9), its index in
// WAV order; empty when the two orders agree (1, 2, 4 and more than 8 channels).
std::vector<int> vorbis_to_wave_order(unsigned channels);

// WAV channel-mask bit of each AAC decoder output position (FAAD2's channel_position values); -1 for an
// unknown position.
int wave_mask_bit_of_aac_position(unsigned char position);

// For each decoded AAC channel, its index in WAV order: the channels sorted by their WAV mask bit (unknown
// positions last, in their order). Empty when the order is already WAV order.
std::vector<int> aac_to_wave_order(const unsigned char* positions, unsigned channels);

// Rearranges whole frames in place: the sample of channel c moves to channel to_index[c]. `to_index` has
// one entry per channel; an empty table leaves the data alone.
void move_channels(std::uint8_t* data, std::size_t frames, unsigned channels, unsigned bytes_per_sample,
                   const std::vector<int>& to_index);

// The inverse table of a permutation: from_index[to_index[c]] == c.
std::vector<int> inverse_order(const std::vector<int>& to_index);

}  // namespace sorvin
