#include "audio/wave/riff_chunks.h"

#include <algorithm>
#include <cstring>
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

    switch (header.format_tag) {
        case kWaveFormatPcm: header.type = wtPCM; break;
        case kWaveFormatMsAdpcm: header.type = wtMSADPCM; break;
        case kWaveFormatIeeeFloat: header.type = wtIEEEFloat; break;
        case kWaveFormatImaAdpcm: header.type = wtDVIADPCM; break;
        case kWaveFormatMpegLayer3: header.type = wtACM; break;
        case kWaveFormatExtensible: header.type = wtExtPCM; break;
        default: return false;
    }
    if (header.type == wtExtPCM) {
        // WAVEFORMATEXTENSIBLE: 18 bytes of WAVEFORMATEX, 22 of extension ending in the GUID.
        WaveGuid guid{};
        if (body.size() >= 40) std::memcpy(guid.data(), body.data() + body.size() - 16, 16);
        if (body.size() >= 24) header.channel_mask = get_le32(body.data() + 20);
        if (guid == kSubtypeIeeeFloat) {
            header.type = wtExtIEEEFloat;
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

}  // namespace

WaveHeader scan_wave_header(WaveByteSource& source, WaveScanPurpose purpose) {
    WaveHeader header;
    HeaderWindowReader reader(source, purpose == WaveScanPurpose::Read ? kReaderHeaderWindow
                                                                       : kAppendHeaderWindow);
    if (!reader.fill_window()) return failed(header);
    while (!reader.window_is("RIFF")) {
        if (!reader.slide()) return failed(header);
    }
    if (!reader.fill_window()) return failed(header);  // the RIFF size
    header.riff_end = reader.position() + reader.window_u32();
    while (!reader.window_is("WAVE")) {
        if (!reader.slide()) return failed(header);
    }
    if (!reader.fill_window()) return failed(header);

    ScanState state = ScanState::ExpectFormat;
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
        if (state == ScanState::ExpectFormat && reader.window_is("fmt ")) {
            if (!reader.read_body(size, body)) return failed(header);
            if (!parse_format(body, purpose, header, state)) return failed(header);
        } else if (state == ScanState::ExpectFact && reader.window_is("fact")) {
            header.fact_value_offset = reader.position();
            if (!reader.read_body(size, body)) return failed(header);
            if (body.size() >= 4) {
                header.has_fact = true;
                header.fact_frames = get_le32(body.data());
            }
            state = ScanState::ExpectData;
        } else if (state == ScanState::ExpectData && reader.window_is("data")) {
            header.data_size = size;
            header.data_size_offset = reader.position() - 4;
            header.data_offset = reader.position();
            if (!header.has_fact) header.fact_value_offset = -1;
            return header;
        } else {
            if (!reader.skip(size)) return failed(header);
        }
        if (reader.at_end() || !reader.fill_window()) return failed(header);
    }
}

}  // namespace sorvin
