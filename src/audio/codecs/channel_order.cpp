/*
 * Maps the channel orders that Vorbis and AAC store to WAV order and moves the channels of
 * interleaved frames accordingly. Each order is a table giving, for each codec channel, its index
 * in WAV order. The Vorbis tables are fixed per channel count. The AAC table is worked out from
 * the decoder's per-channel positions by ranking them on their WAV mask bit. move_channels applies
 * a table in place, and inverse_order gives the table for the reverse direction.
 */
#include "audio/codecs/channel_order.h"

#include <neaacdec.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace sorvin {

std::vector<int> vorbis_to_wave_order(unsigned channels) {
  // Vorbis order -> WAV order. 3: L C R; 5: FL C FR RL RR; 6: as 5 plus LFE; 7: FL C FR SL SR RC LFE;
  // 8: FL C FR SL SR RL RR LFE. WAV: FL FR FC LFE BL BR (BC) SL SR.
  switch (channels) {
    case 3: return {0, 2, 1};
    case 5: return {0, 2, 1, 3, 4};
    // For example, channel 5 (the LFE) goes to WAV index 3, and the rear pair at 3 and 4 moves up
    // to 4 and 5.
    case 6: return {0, 2, 1, 4, 5, 3};
    case 7: return {0, 2, 1, 5, 6, 4, 3};
    case 8: return {0, 2, 1, 6, 7, 4, 5, 3};
    default: return {};
  }
}

// No position yields bits 6 or 7, which leaves gaps; aac_to_wave_order uses only the order of the
// bits, so gaps do not matter.
int wave_mask_bit_of_aac_position(unsigned char position) {
  switch (position) {
    case FRONT_CHANNEL_LEFT: return 0;
    case FRONT_CHANNEL_RIGHT: return 1;
    case FRONT_CHANNEL_CENTER: return 2;
    case LFE_CHANNEL: return 3;
    case BACK_CHANNEL_LEFT: return 4;
    case BACK_CHANNEL_RIGHT: return 5;
    case BACK_CHANNEL_CENTER: return 8;
    case SIDE_CHANNEL_LEFT: return 9;
    case SIDE_CHANNEL_RIGHT: return 10;
    default: return -1;
  }
}

std::vector<int> aac_to_wave_order(const unsigned char* positions, unsigned channels) {
  // Mono and stereo are always left as decoded; their positions are not even read.
  if (channels < 3) return {};
  std::vector<int> by_rank(channels);
  std::iota(by_rank.begin(), by_rank.end(), 0);
  // Unknown positions sort after every known bit, and stable_sort keeps them in their decoded
  // order.
  const auto key = [&](int channel) {
    const int bit = wave_mask_bit_of_aac_position(positions[channel]);
    return bit < 0 ? 64 : bit;
  };
  std::stable_sort(by_rank.begin(), by_rank.end(), [&](int a, int b) { return key(a) < key(b); });
  std::vector<int> to_index(channels);
  // by_rank lists the channels in WAV order; inverting it gives each channel's rank. Example:
  // positions centre, left, right have keys 2, 0, 1, so by_rank is {1, 2, 0} and to_index is {2,
  // 0, 1}.
  for (unsigned rank = 0; rank < channels; ++rank) to_index[static_cast<std::size_t>(by_rank[rank])] = static_cast<int>(rank);
  bool identity = true;
  for (unsigned c = 0; c < channels; ++c) identity = identity && to_index[c] == static_cast<int>(c);
  if (identity) return {};
  return to_index;
}

void move_channels(std::uint8_t* data, std::size_t frames, unsigned channels, unsigned bytes_per_sample,
                   const std::vector<int>& to_index) {
  // Any mismatch, including an empty table for a nonzero channel count, leaves the data unchanged.
  if (to_index.size() != channels || channels == 0 || bytes_per_sample == 0 || bytes_per_sample > 4) return;
  const std::size_t frame_bytes = static_cast<std::size_t>(channels) * bytes_per_sample;
  // Scratch space for one frame of up to 64 channels of 4 bytes; a wider frame is left as it is.
  std::array<std::uint8_t, 4 * 64> frame{};
  if (frame_bytes > frame.size()) return;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t* at = data + f * frame_bytes;
    // The frame is copied out first because the writes scatter within the same frame and would
    // overwrite samples not yet moved.
    std::memcpy(frame.data(), at, frame_bytes);
    for (unsigned c = 0; c < channels; ++c)
      std::memcpy(at + static_cast<std::size_t>(to_index[c]) * bytes_per_sample, frame.data() + c * bytes_per_sample,
                  bytes_per_sample);
  }
}

std::vector<int> inverse_order(const std::vector<int>& to_index) {
  std::vector<int> from(to_index.size());
  // Example: {2, 0, 1} gives {1, 2, 0}.
  for (std::size_t c = 0; c < to_index.size(); ++c) from[static_cast<std::size_t>(to_index[c])] = static_cast<int>(c);
  return from;
}

}  // namespace sorvin
