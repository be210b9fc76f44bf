// mpeg_in_wave.h: TWaveConverter, which turns the MPEG Layer-3 data chunk of a WAV file (format
// tag 0x55) into a complete 16-bit PCM WAV image in memory, decoding through libmpg123.
// The WAV reader uses one converter per open, on the thread that opens the file; a converter is
// not shared. Nothing raises for bad data: LoadStream leaves the memory empty when it finds no
// RIFF/WAVE data chunk, Convert returns a non-zero code when the data does not decode, and
// SaveWavToStream returns 286 when it cannot write the image. A read error of the source passes
// through as the source raised it.
// Memory: the whole data chunk and the whole decoded PCM are held at once, both bounded by the
// 32-bit sizes of a WAV image (the data chunk by what the source really holds).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wave/wave_byte_source.h"

namespace sorvin {

// A wave format record (WAVEFORMATEX and whatever follows it) kept as raw bytes.
struct TACMWaveFormat {
    static constexpr std::size_t kSize = 129;
    std::array<std::uint8_t, kSize> RawData{};

    std::uint16_t format_tag() const;
    std::uint16_t channels() const;
    std::uint32_t samples_per_sec() const;
    std::uint32_t avg_bytes_per_sec() const;
    std::uint16_t block_align() const;
    std::uint16_t bits_per_sample() const;
    void set_pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);
};

class TWaveConverter {
public:
    // Returned by Convert when the data holds no decodable MPEG audio.
    static constexpr int kNoAudio = -1;
    // Returned by SaveWavToStream when the image cannot be written.
    static constexpr int kSaveFailed = 286;

    TWaveConverter();

    // Parses a WAV file from the source's current position into CurrentFormat and the memory
    // (the bytes of the first non-empty "data" chunk).
    void LoadStream(WaveByteSource& stream);

    // Decodes the memory from CurrentFormat into 16-bit PCM (NewFormat's tag must be 1). The
    // memory then holds exactly the decoded samples, no zero tail. 0 on success; otherwise a
    // libmpg123 error code or kNoAudio, and the memory is unchanged.
    int Convert();

    // Appends the 44-byte PCM WAV header and the memory to `out`; 0, or kSaveFailed.
    int SaveWavToStream(std::vector<std::uint8_t>& out) const;

    const std::vector<std::uint8_t>& memory() const { return memory_; }

    TACMWaveFormat CurrentFormat;
    TACMWaveFormat NewFormat;

private:
    std::vector<std::uint8_t> memory_;
};

}  // namespace sorvin
