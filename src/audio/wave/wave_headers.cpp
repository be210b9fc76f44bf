/*
 * Writes the fixed headers of the WAV writer: plain PCM, WAVE_FORMAT_EXTENSIBLE PCM, and IMA ADPCM
 * with a "fact" chunk. Each maker fills the shared RIFF and WAVEFORMATEX start through put_format,
 * then its own extension fields and the "data" chunk header. The RIFF size counts every byte
 * behind its own 8-byte start: the header bytes past offset 8 plus data_size. All other bytes
 * start zeroed.
 */
#include "audio/wave/wave_headers.h"

#include <cstring>

#include "audio/wave/wave_format.h"

namespace sorvin {
namespace {

void put_id(std::uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

// The shared "RIFF....WAVEfmt " start and the WAVEFORMATEX fields.
void put_format(std::uint8_t* h, std::uint32_t riff_size, std::uint32_t fmt_size, std::uint16_t tag,
                std::uint16_t channels, std::uint32_t rate, std::uint32_t bytes_per_second,
                std::uint16_t block_align, std::uint16_t bits) {
    put_id(h, "RIFF");
    put_le32(h + 4, riff_size);
    put_id(h + 8, "WAVE");
    put_id(h + 12, "fmt ");
    // The fmt size counts the bytes from offset 20 up to the next chunk id.
    put_le32(h + 16, fmt_size);
    put_le16(h + 20, tag);
    put_le16(h + 22, channels);
    put_le32(h + 24, rate);
    put_le32(h + 28, bytes_per_second);
    put_le16(h + 32, block_align);
    put_le16(h + 34, bits);
}

}  // namespace

std::array<std::uint8_t, kPcmHeaderSize> make_pcm_header(std::uint16_t channels, std::uint32_t rate,
                                                         std::uint16_t bits, std::uint32_t data_size) {
    std::array<std::uint8_t, kPcmHeaderSize> h{};
    // Two channels of 16 bits give a frame of 4 bytes, and at 44100 Hz 176400 bytes a second.
    const auto align = static_cast<std::uint16_t>(bits * channels / 8);
    put_format(h.data(), data_size + 36, 16, kWaveFormatPcm, channels, rate, rate * align, align, bits);
    put_id(h.data() + 36, "data");
    put_le32(h.data() + 40, data_size);
    return h;
}

// Speaker bits for 1, 2, 6 and 8 channels; any other count gets 0, which assigns no positions.
std::uint32_t extensible_channel_mask(std::uint16_t channels) {
    switch (channels) {
        case 1: return 0x1;
        case 2: return 0x3;
        case 6: return 0x3F;
        case 8: return 0xFF;
        default: return 0;
    }
}

std::array<std::uint8_t, kExtensibleHeaderSize> make_extensible_header(std::uint16_t channels, std::uint32_t rate,
                                                                       std::uint16_t bits,
                                                                       std::uint32_t data_size) {
    std::array<std::uint8_t, kExtensibleHeaderSize> h{};
    const auto align = static_cast<std::uint16_t>(bits * channels / 8);
    // A fmt size of 40 is the 18 bytes of WAVEFORMATEX with cbSize plus the 22 extension bytes:
    // valid bits, channel mask and subtype GUID.
    put_format(h.data(), data_size + 60, 40, kWaveFormatExtensible, channels, rate, rate * align, align, bits);
    put_le16(h.data() + 36, 22);
    put_le16(h.data() + 38, bits);
    put_le32(h.data() + 40, extensible_channel_mask(channels));
    std::memcpy(h.data() + 44, kSubtypePcm.data(), kSubtypePcm.size());
    put_id(h.data() + 60, "data");
    put_le32(h.data() + 64, data_size);
    return h;
}

std::array<std::uint8_t, kImaHeaderSize> make_ima_header(std::uint16_t channels, std::uint32_t rate,
                                                         std::uint16_t block_align,
                                                         std::uint16_t samples_per_block,
                                                         std::uint32_t frames, std::uint32_t data_size) {
    std::array<std::uint8_t, kImaHeaderSize> h{};
    // Rounds down to whole blocks a second: 22050 Hz with 505 samples in a block of 256 bytes
    // gives 43 × 256 = 11008. A zero samples_per_block yields 0 instead of dividing by zero.
    const std::uint32_t bytes_per_second = samples_per_block ? (rate / samples_per_block) * block_align : 0;
    put_format(h.data(), data_size + 52, 20, kWaveFormatImaAdpcm, channels, rate, bytes_per_second, block_align, 4);
    // cbSize 2 covers the samples-per-block field that follows it.
    put_le16(h.data() + 36, 2);
    put_le16(h.data() + 38, samples_per_block);
    put_id(h.data() + 40, "fact");
    put_le32(h.data() + 44, 4);
    // The frame count in "fact" is what WaveDecoder::prepare needs before it decodes ADPCM.
    put_le32(h.data() + 48, frames);
    put_id(h.data() + 52, "data");
    put_le32(h.data() + 56, data_size);
    return h;
}

}  // namespace sorvin
