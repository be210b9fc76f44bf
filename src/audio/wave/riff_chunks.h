// riff_chunks.h: the sliding-window scan of a RIFF WAVE header, as the WAV reader runs it on
// open and the WAV writer runs it before appending.
// The scan reads through a WaveByteSource from its current position; every byte it reads,
// skipped chunk bodies included, counts against a header window (65,535 bytes for the reader,
// 8,192 for the writer), so a hostile file can make it read at most that much. It never
// raises for malformed data: the result's type is wtUnsupported. A read error of the source
// passes through as the source raised it. Any thread; the source is the caller's.
#pragma once

#include <cstdint>

#include "audio/wave/wave_byte_source.h"
#include "audio/wave/wave_format.h"

namespace sorvin {

// What a scan found. Offsets are absolute byte offsets in the source.
struct WaveHeader {
    TWavType type = wtUnsupported;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t samples_per_block = 0;  // "fmt " offset 18 (ADPCM and MPEG formats)
    std::uint32_t channel_mask = 0;       // "fmt " offset 20 of WAVE_FORMAT_EXTENSIBLE; 0 when none
    std::uint16_t ms_coefficient_count = 0;  // pairs kept, at most kMaxMsAdpcmCoefficients
    std::array<TMS_ADPCM_COEF_SET, kMaxMsAdpcmCoefficients> ms_coefficients{};
    bool has_fact = false;
    std::uint32_t fact_frames = 0;        // first value of the "fact" chunk
    std::int64_t fact_value_offset = -1;  // where that value sits
    std::int64_t riff_end = -1;           // offset behind the RIFF chunk, as its size gives it (may lie)
    std::uint32_t data_size = 0;          // as written in the "data" chunk header (may lie)
    std::int64_t data_size_offset = -1;   // offset of the "data" size field
    std::int64_t data_offset = -1;        // offset of the first sample byte
};

enum class WaveScanPurpose {
    Read,    // all formats the reader knows, header window 65,535 bytes
    Append,  // only PCM and IMA ADPCM files can be appended to, header window 8,192 bytes
};

inline constexpr std::int64_t kReaderHeaderWindow = 65535;
inline constexpr std::int64_t kAppendHeaderWindow = 8192;

// Scans from the source's current position. On success the type is not wtUnsupported and
// data_offset is set; the source is left right behind the "data" size field.
WaveHeader scan_wave_header(WaveByteSource& source, WaveScanPurpose purpose);

}  // namespace sorvin
