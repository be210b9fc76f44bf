#include "audio/wave/riff_chunks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace sorvin {
namespace {

// Reads through the source while charging every byte to the header window.
class HeaderWindowReader {
public:
    HeaderWindowReader(WaveByteSource& source, std::int64_t budget) : source_(source), budget_(budget) {}

    bool take(std::uint8_t* out, std::size_t count) {
        if (count == 0) return true;  // an empty chunk body has no storage to read into
        if (static_cast<std::int64_t>(count) > budget_) return false;
        const std::size_t got = source_.read(out, count);
        budget_ -= static_cast<std::int64_t>(got);
        return got == count;
    }
    // Fills the 4-byte window with the next four bytes.
    bool fill_window() { return take(window_, 4); }
    // Slides the window by one byte.
    bool slide() {
        std::memmove(window_, window_ + 1, 3);
        return take(window_ + 3, 1);
    }
    bool read_u32(std::uint32_t& value) {
        std::uint8_t bytes[4];
        if (!take(bytes, 4)) return false;
        value = get_le32(bytes);
        return true;
    }
    bool read_body(std::uint32_t size, std::vector<std::uint8_t>& body) {
        if (static_cast<std::int64_t>(size) > budget_) return false;
        body.resize(size);
        return take(body.data(), size);
    }
    // Passes over a chunk body; it must fit in the window and in the source.
    bool skip(std::uint32_t size) {
        if (static_cast<std::int64_t>(size) > budget_) return false;
        const std::int64_t target = source_.position() + size;
        if (target > source_.size()) return false;
        budget_ -= size;
        source_.seek(target);
        return true;
    }
    // Passes over audio data met before the format: it is no header, so it does not count against the
    // window; it must fit in the source.
    bool skip_data(std::uint64_t size) {
        const std::int64_t target = source_.position() + static_cast<std::int64_t>(size);
        if (size > static_cast<std::uint64_t>(source_.size()) || target > source_.size()) return false;
        source_.seek(target);
        return true;
    }
    bool read_u64(std::uint64_t& value) {
        std::uint8_t bytes[8];
        if (!take(bytes, 8)) return false;
        value = get_le64(bytes);
        return true;
    }
    void seek(std::int64_t offset) { source_.seek(offset); }
    bool at_end() const { return source_.position() >= source_.size(); }
    bool window_is(const char* id) const { return Compare4(window_, id); }
    std::uint32_t window_u32() const { return get_le32(window_); }
    std::uint8_t first_window_byte() const { return window_[0]; }
    std::int64_t position() const { return source_.position(); }

private:
    WaveByteSource& source_;
    std::int64_t budget_;
    std::uint8_t window_[4] = {};
};

enum class ScanState { ExpectFormat, ExpectFact, ExpectData };

// Takes the fields of a "fmt " body; returns false when the tag ends the scan.
bool parse_format(const std::vector<std::uint8_t>& body, WaveScanPurpose purpose, WaveHeader& header,
                  ScanState& next) {
    std::uint8_t fixed[22] = {};  // bytes the body lacks read as 0
    // An empty "fmt " chunk leaves the body without storage (data() may be null).
    if (!body.empty()) std::memcpy(fixed, body.data(), std::min(body.size(), sizeof fixed));
    header.format_tag = get_le16(fixed);
    header.channels = get_le16(fixed + 2);
    header.sample_rate = get_le32(fixed + 4);
    header.block_align = get_le16(fixed + 12);
    header.bits_per_sample = get_le16(fixed + 14);

    if (purpose == WaveScanPurpose::Append) {
        switch (header.format_tag) {
            case kWaveFormatPcm: header.type = wtPCM; next = ScanState::ExpectData; break;
            case kWaveFormatImaAdpcm: header.type = wtDVIADPCM; next = ScanState::ExpectFact; break;
            default: return false;
        }
        header.samples_per_block = get_le16(fixed + 18);
        return true;
    }

    const bool variants = purpose == WaveScanPurpose::Decode;
    header.format_found = true;
    switch (header.format_tag) {
        case kWaveFormatPcm: header.type = wtPCM; break;
        case kWaveFormatMsAdpcm: header.type = wtMSADPCM; break;
        case kWaveFormatIeeeFloat: header.type = wtIEEEFloat; break;
        case kWaveFormatImaAdpcm: header.type = wtDVIADPCM; break;
        case kWaveFormatMpegLayer3: header.type = wtACM; break;
        case kWaveFormatExtensible: header.type = wtExtPCM; break;
        case kWaveFormatALaw:
            if (!variants) return false;
            header.type = wtALaw;
            break;
        case kWaveFormatMuLaw:
            if (!variants) return false;
            header.type = wtMuLaw;
            break;
        default: return false;
    }
    if (header.type == wtExtPCM) {
        // WAVEFORMATEXTENSIBLE: 18 bytes of WAVEFORMATEX, 22 of extension ending in the GUID.
        WaveGuid guid{};
        if (body.size() >= 40) std::memcpy(guid.data(), body.data() + body.size() - 16, 16);
        if (body.size() >= 24) header.channel_mask = get_le32(body.data() + 20);
        header.sub_format = guid;
        if (guid == kSubtypeIeeeFloat) {
            header.type = wtExtIEEEFloat;
        } else if (variants && body.size() >= 40 && guid == subtype_of(kWaveFormatALaw)) {
            header.type = wtALaw;
        } else if (variants && body.size() >= 40 && guid == subtype_of(kWaveFormatMuLaw)) {
            header.type = wtMuLaw;
        } else if (body.size() < 40 || guid != kSubtypePcm) {
            header.type = wtUnsupported;  // the scan goes on; the file is invalid
        }
    }
    if (header.type == wtDVIADPCM || header.type == wtMSADPCM || header.type == wtACM) {
        header.samples_per_block = get_le16(fixed + 18);
        if (header.type == wtMSADPCM) {
            const std::size_t declared = get_le16(fixed + 20);
            const std::size_t present = body.size() > 22 ? (body.size() - 22) / 4 : 0;
            const std::size_t kept = std::min({declared, present, kMaxMsAdpcmCoefficients});
            header.ms_coefficient_count = static_cast<std::uint16_t>(kept);
            for (std::size_t i = 0; i < kept; ++i) {
                const std::uint8_t* pair = body.data() + 22 + 4 * i;
                header.ms_coefficients[i].Coef1 = static_cast<std::int16_t>(get_le16(pair));
                header.ms_coefficients[i].Coef2 = static_cast<std::int16_t>(get_le16(pair + 2));
            }
        }
        next = ScanState::ExpectFact;
    } else {
        next = ScanState::ExpectData;
    }
    return true;
}

WaveHeader failed(WaveHeader header) {
    header.type = wtUnsupported;
    header.data_offset = -1;
    return header;
}

// The data's length a 32-bit "data" size declares: the size, or -1 for the placeholder of a file written
// to a pipe (FFmpeg 0xFFFFFFFF, sox 0x7FFFF000).
std::int64_t declared_length(std::uint32_t size) {
    return size == 0xFFFFFFFFu || size == 0x7FFFF000u ? -1 : static_cast<std::int64_t>(size);
}

// A "data" chunk found: where its size field and its first byte lie, its size as written (32 bits) and the
// length it declares (see WaveHeader::data_length).
struct DataChunk {
    std::int64_t size_offset = -1;
    std::int64_t offset = -1;
    std::uint32_t size = 0;
    std::int64_t length = -1;
};

// The header complete with its data chunk: the scan's result. `before_format`: the reader's scan met the
// chunk ahead of the format, and passed over it.
WaveHeader with_data(WaveHeader header, const DataChunk& data, bool before_format) {
    header.data_before_format = before_format;
    header.data_size = data.size;
    header.data_size_offset = data.size_offset;
    header.data_offset = data.offset;
    header.data_length = data.length;
    if (!header.has_fact) header.fact_value_offset = -1;
    return header;
}

// Takes a "fact" body of `size` bytes (the frame count of a compressed format); the data comes next.
bool read_fact(HeaderWindowReader& reader, std::uint32_t size, std::vector<std::uint8_t>& body, WaveHeader& header,
               ScanState& state) {
    header.fact_value_offset = reader.position();
    if (!reader.read_body(size, body)) return false;
    if (body.size() >= 4) {
        header.has_fact = true;
        header.fact_frames = get_le32(body.data());
    }
    state = ScanState::ExpectData;
    return true;
}

// Sony Wave64 (as sox and Sound Forge write it): every chunk id is a GUID, and every size 64 bits that
// count the 24-byte chunk header; chunks are aligned to 8 bytes. The GUIDs of the chunks begin with the
// four characters of their RIFF ids, and all but the outer one share the same 12 bytes after them.
constexpr std::array<std::uint8_t, 16> kWave64Riff = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                                      0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<std::uint8_t, 12> kWave64Suffix = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                        0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint64_t kWave64ChunkHeader = 24;

bool is_wave64_id(const std::uint8_t* guid, const char* id) {
    return std::memcmp(guid, id, 4) == 0 && std::memcmp(guid + 4, kWave64Suffix.data(), kWave64Suffix.size()) == 0;
}

WaveHeader scan_wave64(WaveByteSource& source, std::int64_t start) {
    WaveHeader header;
    header.container = WaveContainer::Wave64;
    HeaderWindowReader reader(source, kReaderHeaderWindow);
    std::uint8_t guid[16];
    std::uint64_t riff_size = 0;
    if (!reader.take(guid, 16) || !reader.read_u64(riff_size) || !reader.take(guid, 16) || !is_wave64_id(guid, "wave"))
        return failed(header);
    header.riff_end = riff_size <= static_cast<std::uint64_t>(INT64_MAX - start) ? start + static_cast<std::int64_t>(riff_size) : -1;
    ScanState state = ScanState::ExpectFormat;
    std::optional<DataChunk> early;
    std::vector<std::uint8_t> body;
    for (;;) {
        // Chunks start on 8-byte boundaries from the file's start.
        const std::int64_t aligned = start + (reader.position() - start + 7) / 8 * 8;
        if (aligned != reader.position()) reader.seek(aligned);
        if (reader.at_end()) return failed(header);
        std::uint64_t size = 0;
        if (!reader.take(guid, 16) || !reader.read_u64(size) || size < kWave64ChunkHeader) return failed(header);
        const std::uint64_t body_size = size - kWave64ChunkHeader;
        if (is_wave64_id(guid, "data")) {
            const std::int64_t length = body_size > static_cast<std::uint64_t>(INT64_MAX / 2) ? -1 : static_cast<std::int64_t>(body_size);
            const DataChunk data{reader.position() - 8, reader.position(),
                                 static_cast<std::uint32_t>(std::min<std::uint64_t>(body_size, 0xFFFFFFFFu)), length};
            if (state == ScanState::ExpectData) return with_data(header, data, false);
            if (early || length < 0) return failed(header);
            early = data;
            if (!reader.skip_data(body_size)) return failed(header);
            continue;
        }
        if (body_size > static_cast<std::uint64_t>(kReaderHeaderWindow)) return failed(header);
        const auto small = static_cast<std::uint32_t>(body_size);
        if (state == ScanState::ExpectFormat && is_wave64_id(guid, "fmt ")) {
            if (!reader.read_body(small, body)) return failed(header);
            if (!parse_format(body, WaveScanPurpose::Decode, header, state)) return failed(header);
        } else if (state == ScanState::ExpectFact && is_wave64_id(guid, "fact")) {
            if (!read_fact(reader, small, body, header, state)) return failed(header);
        } else if (!reader.skip(small)) {
            return failed(header);
        }
        if (state == ScanState::ExpectData && early) return with_data(header, *early, true);
    }
}

}  // namespace

WaveHeader scan_wave_header(WaveByteSource& source, WaveScanPurpose purpose) {
    const bool variants = purpose == WaveScanPurpose::Decode;
    if (variants) {
        const std::int64_t start = source.position();
        std::uint8_t guid[16] = {};
        const bool wave64 = source.read(guid, sizeof guid) == sizeof guid &&
                            std::memcmp(guid, kWave64Riff.data(), kWave64Riff.size()) == 0;
        source.seek(start);
        if (wave64) return scan_wave64(source, start);
    }
    WaveHeader header;
    HeaderWindowReader reader(source, purpose == WaveScanPurpose::Append ? kAppendHeaderWindow : kReaderHeaderWindow);
    if (!reader.fill_window()) return failed(header);
    std::int64_t riff_id_at = 0;  // where the RF64 id lies: the ds64 RIFF size counts from behind its size field
    const auto is_riff = [&] {
        if (reader.window_is("RIFF")) return true;
        if (!variants || !(reader.window_is("RF64") || reader.window_is("BW64"))) return false;
        header.container = WaveContainer::Rf64;
        riff_id_at = reader.position() - 4;
        return true;
    };
    while (!is_riff()) {
        if (!reader.slide()) return failed(header);
    }
    if (!reader.fill_window()) return failed(header);  // the RIFF size
    header.riff_end = reader.position() + reader.window_u32();
    while (!reader.window_is("WAVE")) {
        if (!reader.slide()) return failed(header);
    }
    if (!reader.fill_window()) return failed(header);

    ScanState state = ScanState::ExpectFormat;
    std::optional<DataChunk> early;
    std::int64_t ds64_data = -1;  // the data size of an RF64 file's "ds64" chunk
    std::vector<std::uint8_t> body;
    for (;;) {
        // A zero byte where an id should start is the pad byte of an odd-sized chunk (RIFF
        // word alignment); pass over it whatever state the scan is in.
        if (reader.first_window_byte() == 0) {
            if (!reader.slide()) return failed(header);
            continue;
        }
        std::uint32_t size = 0;
        if (!reader.read_u32(size)) return failed(header);
        if (header.container == WaveContainer::Rf64 && reader.window_is("ds64")) {
            // EBU Tech 3306: the RIFF size, the data size and the sample count, 64 bits each, then a table.
            if (!reader.read_body(size, body) || body.size() < 16) return failed(header);
            const std::uint64_t riff_size = get_le64(body.data());
            const std::uint64_t data_size = get_le64(body.data() + 8);
            if (riff_size <= static_cast<std::uint64_t>(INT64_MAX / 2)) header.riff_end = riff_id_at + 8 + static_cast<std::int64_t>(riff_size);
            if (data_size <= static_cast<std::uint64_t>(INT64_MAX / 2)) ds64_data = static_cast<std::int64_t>(data_size);
        } else if (state == ScanState::ExpectFormat && reader.window_is("fmt ")) {
            if (!reader.read_body(size, body)) return failed(header);
            if (!parse_format(body, purpose, header, state)) return failed(header);
        } else if (state == ScanState::ExpectFact && reader.window_is("fact")) {
            if (!read_fact(reader, size, body, header, state)) return failed(header);
        } else if (reader.window_is("data") && (state == ScanState::ExpectData || (variants && !early))) {
            // An RF64 file gives the size that needs 64 bits in its "ds64" chunk, and 0xFFFFFFFF here.
            const std::int64_t length =
                header.container == WaveContainer::Rf64 && size == 0xFFFFFFFFu && ds64_data >= 0 ? ds64_data : declared_length(size);
            const DataChunk data{reader.position() - 4, reader.position(), size, length};
            if (state == ScanState::ExpectData) return with_data(header, data, false);
            // Audio ahead of its format (some programs write it so): passed over and kept. Without a
            // length there is no way past it.
            early = data;
            if (length < 0 || !reader.skip_data(static_cast<std::uint64_t>(length))) return failed(header);
        } else {
            if (!reader.skip(size)) return failed(header);
        }
        if (state == ScanState::ExpectData && early) return with_data(header, *early, true);
        if (reader.at_end() || !reader.fill_window()) return failed(header);
    }
}

}  // namespace sorvin
