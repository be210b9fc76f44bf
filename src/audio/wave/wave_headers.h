// wave_headers.h: the three RIFF WAVE headers the WAV writer produces (little-endian):
// canonical PCM (44 bytes), WAVE_FORMAT_EXTENSIBLE PCM (68 bytes) and IMA ADPCM (60 bytes).
// Pure functions; any thread; nothing raises.
#pragma once

#include <array>
#include <cstdint>

namespace sorvin {

inline constexpr std::uint32_t kPcmHeaderSize = 44;
inline constexpr std::uint32_t kExtensibleHeaderSize = 68;
inline constexpr std::uint32_t kImaHeaderSize = 60;

// Offsets of the fields the writer patches when a run ends.
inline constexpr std::uint32_t kRiffSizeOffset = 4;
inline constexpr std::uint32_t kPcmDataSizeOffset = 40;
inline constexpr std::uint32_t kExtensibleDataSizeOffset = 64;
inline constexpr std::uint32_t kImaFactOffset = 48;
inline constexpr std::uint32_t kImaDataSizeOffset = 56;

// RIFF size = data size + 36; block align = bits × channels / 8.
std::array<std::uint8_t, kPcmHeaderSize> make_pcm_header(std::uint16_t channels, std::uint32_t rate,
                                                         std::uint16_t bits, std::uint32_t data_size);

// Format tag 0xFFFE, valid bits = bits, KSDATAFORMAT_SUBTYPE_PCM; channel mask 1, 3, 0x3F, 0xFF
// for 1, 2, 6 and 8 channels and 0 (no speaker assignment) for other counts.
std::array<std::uint8_t, kExtensibleHeaderSize> make_extensible_header(std::uint16_t channels, std::uint32_t rate,
                                                                       std::uint16_t bits,
                                                                       std::uint32_t data_size);
std::uint32_t extensible_channel_mask(std::uint16_t channels);

// Format tag 0x11, 4 bits, extra size 2 with the samples per block, a "fact" chunk with the
// frames, then the "data" header.
std::array<std::uint8_t, kImaHeaderSize> make_ima_header(std::uint16_t channels, std::uint32_t rate,
                                                         std::uint16_t block_align,
                                                         std::uint16_t samples_per_block,
                                                         std::uint32_t frames, std::uint32_t data_size);

}  // namespace sorvin
