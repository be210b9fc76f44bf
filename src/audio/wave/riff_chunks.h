// riff_chunks.h: the sliding-window scan of a RIFF WAVE header, as the WAV reader runs it on
// open and the WAV writer runs it before appending. The reader's scan (WaveScanPurpose::Decode) also
// knows the variants other programs write: RF64 and BW64 (64-bit sizes in a "ds64" chunk), Sony Wave64
// (GUID chunk ids, 64-bit sizes), A-law and mu-law data, and a "data" chunk ahead of "fmt ".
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

// The container the header was found in.
enum class WaveContainer : std::uint8_t {
    Riff,    // "RIFF" ... "WAVE", 32-bit sizes
    Rf64,    // "RF64" or "BW64": the sizes that need 64 bits are in the "ds64" chunk (EBU Tech 3306)
    Wave64,  // Sony Wave64: 16-byte GUID ids, 64-bit sizes that count the 24-byte chunk header
};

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
    // The data's length as the header declares it (may lie): the 32-bit size, or the 64-bit size of an
    // RF64 or Wave64 file; -1 for the placeholder of a file written to a pipe (FFmpeg writes 0xFFFFFFFF,
    // sox 0x7FFFF000), whose data runs to the end of the file.
    std::int64_t data_length = -1;
    WaveContainer container = WaveContainer::Riff;
    bool data_before_format = false;      // the "data" chunk came ahead of "fmt " (or "fact")
    bool format_found = false;            // a "fmt " chunk was read (format_tag holds its tag)
    WaveGuid sub_format{};                // of WAVE_FORMAT_EXTENSIBLE
};

enum class WaveScanPurpose {
    Read,    // RIFF WAVE files of the formats the recorder and the mend know, header window 65,535 bytes
    Decode,  // the reader: Read plus the variants above (a data chunk ahead of the format passed over
             // without counting against the window)
    Append,  // only PCM and IMA ADPCM files can be appended to, header window 8,192 bytes
};

inline constexpr std::int64_t kReaderHeaderWindow = 65535;
inline constexpr std::int64_t kAppendHeaderWindow = 8192;

// Scans from the source's current position. On success the type is not wtUnsupported and
// data_offset is set; the source is left right behind the "data" size field, or, for a data chunk
// ahead of the format, behind the chunk that completed the format.
WaveHeader scan_wave_header(WaveByteSource& source, WaveScanPurpose purpose);

}  // namespace sorvin
