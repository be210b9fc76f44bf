// wave_format.h: the RIFF WAVE vocabulary shared by the WAV reader, the WAV writer and the
// MPEG-in-WAV converter: the detected file type, the MS ADPCM coefficient pairs, the sub-format
// GUIDs and little-endian field access. (The ADPCM format fields of a file are in WaveHeader,
// riff_chunks.h; the codec state in ima_adpcm.h and ms_adpcm.h, for any channel count.)
// Plain data and pure functions; any thread. Nothing here fails or allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorvin {

// The kinds of WAV data the reader tells apart (the order is part of the interface).
enum TWavType : std::uint8_t {
    wtUnsupported,
    wtPCM,
    wtDVIADPCM,
    wtMSADPCM,
    wtACM,
    wtIEEEFloat,
    wtExtPCM,
    wtExtIEEEFloat,
    // G.711 companded 8-bit samples, delivered as 16-bit PCM (read only).
    wtALaw,
    wtMuLaw,
};

// At most this many MS ADPCM coefficient pairs are kept from a "fmt " chunk.
inline constexpr std::size_t kMaxMsAdpcmCoefficients = 32;

struct TMS_ADPCM_COEF_SET {
    std::int16_t Coef1 = 0;
    std::int16_t Coef2 = 0;
};

// Format tags of the "fmt " chunk (RFC 2361).
inline constexpr std::uint16_t kWaveFormatPcm = 0x0001;
inline constexpr std::uint16_t kWaveFormatMsAdpcm = 0x0002;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr std::uint16_t kWaveFormatALaw = 0x0006;
inline constexpr std::uint16_t kWaveFormatMuLaw = 0x0007;
inline constexpr std::uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

using WaveGuid = std::array<std::uint8_t, 16>;

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, in file byte order.
inline constexpr WaveGuid kSubtypePcm = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 00000003-0000-0010-8000-00AA00389B71.
inline constexpr WaveGuid kSubtypeIeeeFloat = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE that stands for a format tag:
// {tag}-0000-0010-8000-00AA00389B71 (KSDATAFORMAT_SUBTYPE_PCM for tag 1).
constexpr WaveGuid subtype_of(std::uint16_t tag) {
    WaveGuid guid = kSubtypePcm;
    guid[0] = static_cast<std::uint8_t>(tag);
    guid[1] = static_cast<std::uint8_t>(tag >> 8);
    return guid;
}

// Chunk id comparison: each byte equal or differing by exactly 32, so "fmt " also matches "FMT ".
inline bool Compare4(const std::uint8_t* window, const char* id) {
    for (int i = 0; i < 4; ++i) {
        const int a = window[i];
        const int b = static_cast<std::uint8_t>(id[i]);
        if (a != b && a - b != 32 && b - a != 32) return false;
    }
    return true;
}

inline std::uint16_t get_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get_le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(get_le32(p)) | (static_cast<std::uint64_t>(get_le32(p + 4)) << 32);
}
inline void put_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace sorvin
