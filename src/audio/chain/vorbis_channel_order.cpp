#include "audio/chain/vorbis_channel_order.h"

#include <array>
#include <bit>

namespace sorvin {
namespace {

constexpr std::uint32_t kFL = 0x1, kFR = 0x2, kFC = 0x4, kLFE = 0x8, kBL = 0x10, kBR = 0x20, kBC = 0x100,
                        kSL = 0x200, kSR = 0x400;

// Vorbis I, section 4.3.9: the speaker of each channel, for 1 to 8 channels.
const std::vector<std::uint32_t>& vorbis_speakers(int channels) {
  // Indexed by channel count; entry 0 is empty, so a zero count has no speakers.
  static const std::array<std::vector<std::uint32_t>, 9> table = {{
      {},
      {kFC},
      {kFL, kFR},
      {kFL, kFC, kFR},
      {kFL, kFR, kBL, kBR},
      {kFL, kFC, kFR, kBL, kBR},
      {kFL, kFC, kFR, kBL, kBR, kLFE},
      {kFL, kFC, kFR, kSL, kSR, kBC, kLFE},
      {kFL, kFC, kFR, kSL, kSR, kBL, kBR, kLFE},
  }};
  static const std::vector<std::uint32_t> none;
  // Out-of-range counts give the empty list rather than reading past the table.
  return channels >= 0 && channels <= 8 ? table[static_cast<std::size_t>(channels)] : none;
}

std::uint32_t mask_of(const std::vector<std::uint32_t>& speakers) {
  std::uint32_t mask = 0;
  for (std::uint32_t speaker : speakers) mask |= speaker;
  return mask;
}

std::vector<int> identity(int channels) {
  std::vector<int> order(static_cast<std::size_t>(channels > 0 ? channels : 0));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  return order;
}

// The index, in mask order, of `speaker` within `mask`; -1 when absent.
int index_in_mask(std::uint32_t mask, std::uint32_t speaker) {
  if ((mask & speaker) == 0) return -1;
  // Counts the mask bits below the speaker. For the mask {kFL, kFR, kFC, kBL, kBR}, kFC has kFL
  // and kFR below it, so its index is 2.
  return std::popcount(mask & (speaker - 1));
}

}  // namespace

std::uint32_t vorbis_speaker_mask(int channels) {
  if (channels <= 0) return 0;
  if (channels <= 8) return mask_of(vorbis_speakers(channels));
  // A count of 32 or more would make the shift undefined, so all bits are set instead. Nine
  // channels give the lowest nine bits.
  return channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
}

std::vector<int> wave_to_vorbis_order(int channels, std::uint32_t channel_mask) {
  // Mono and stereo need no reordering, and Vorbis fixes no order beyond eight channels.
  if (channels < 3 || channels > 8) return identity(channels);
  if (channel_mask == 0) channel_mask = vorbis_speaker_mask(channels);
  // A mask whose bit count differs from the channel count cannot describe these channels, so they
  // stay in place.
  if (std::popcount(channel_mask) != channels) return identity(channels);
  std::vector<int> order;
  for (std::uint32_t speaker : vorbis_speakers(channels)) {
    int index = index_in_mask(channel_mask, speaker);
    if (index < 0) {
      // Side and back pairs stand in for each other. A six-channel mask holding kSL and kSR
      // instead of kBL and kBR still maps Vorbis's back channels, to wave indices 4 and 5.
      const std::uint32_t twin = speaker == kBL ? kSL : speaker == kBR ? kSR : speaker == kSL ? kBL
                                 : speaker == kSR ? kBR : 0;
      if (twin != 0) index = index_in_mask(channel_mask, twin);
    }
    // One speaker with no match in the mask abandons the whole mapping rather than producing a
    // partial one.
    if (index < 0) return identity(channels);
    order.push_back(index);
  }
  return order;
}

std::vector<int> vorbis_to_wave_order(int channels) {
  if (channels < 3 || channels > 8) return identity(channels);
  const std::vector<std::uint32_t>& speakers = vorbis_speakers(channels);
  const std::uint32_t mask = mask_of(speakers);
  std::vector<int> order(static_cast<std::size_t>(channels));
  // Inverts the Vorbis list over its own mask. For six channels the result is {0, 2, 1, 5, 3, 4}:
  // wave channel 3, the LFE, takes Vorbis channel 5.
  for (std::size_t v = 0; v < speakers.size(); ++v) {
    order[static_cast<std::size_t>(index_in_mask(mask, speakers[v]))] = static_cast<int>(v);
  }
  return order;
}

}  // namespace sorvin
