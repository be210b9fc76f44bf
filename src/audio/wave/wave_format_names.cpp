/*
 * Builds the text that refuses a WAV header whose "fmt " chunk names an encoding the reader does
 * not decode. A plain format tag is judged directly: a tag the reader handles gives an empty
 * string, any other is named from a small table or by its hex value. A WAVE_FORMAT_EXTENSIBLE
 * header is judged by its sub-format GUID instead. A GUID of the standard family carries a format
 * tag and is judged like a plain tag, and any other GUID is printed in its registry form.
 */
#include "audio/wave/wave_format_names.h"

#include <cstdio>

namespace sorvin {
namespace {

// Format tags of other codecs seen in WAV files (RFC 2361, mmreg.h).
struct TagName {
    std::uint16_t tag;
    const char* name;
};
// Only the tag is matched, so several tags may share a name (0x0045 and 0x0064, the three Ogg
// Vorbis tags).
constexpr TagName kTagNames[] = {
    {0x0010, "OKI ADPCM"},
    {0x0020, "Yamaha ADPCM"},
    {0x0022, "DSP Group TrueSpeech"},
    {0x0031, "GSM 6.10"},
    {0x0040, "G.721 ADPCM"},
    {0x0045, "G.726 ADPCM"},
    {0x0050, "MPEG-1 Layer 1 or 2"},
    {0x0064, "G.726 ADPCM"},
    {0x0092, "Dolby AC-3 over S/PDIF"},
    {0x00FF, "AAC"},
    {0x0161, "Windows Media Audio"},
    {0x0162, "Windows Media Audio Professional"},
    {0x0163, "Windows Media Audio Lossless"},
    {0x1610, "MPEG-2/4 AAC"},
    {0x2000, "Dolby AC-3"},
    {0x2001, "DTS"},
    {0x674F, "Ogg Vorbis"},
    {0x6750, "Ogg Vorbis"},
    {0x6751, "Ogg Vorbis"},
    {0xF1AC, "FLAC"},
};

// Includes the extensible tag, so that such a header is never refused by its tag alone; its
// sub-format decides.
bool decoded_tag(std::uint16_t tag) {
    switch (tag) {
        case kWaveFormatPcm:
        case kWaveFormatMsAdpcm:
        case kWaveFormatIeeeFloat:
        case kWaveFormatALaw:
        case kWaveFormatMuLaw:
        case kWaveFormatImaAdpcm:
        case kWaveFormatMpegLayer3:
        case kWaveFormatExtensible: return true;
        default: return false;
    }
}

std::string tag_words(std::uint16_t tag) {
    char hex[8];
    // Eight bytes hold "0x", four digits and the terminator; 0x0031 gives "GSM 6.10 (format tag
    // 0x0031)", and an unlisted 0x1234 gives "format tag 0x1234".
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(tag));
    for (const TagName& known : kTagNames) {
        if (known.tag == tag) return std::string(known.name) + " (format tag " + hex + ")";
    }
    return std::string("format tag ") + hex;
}

}  // namespace

std::string unsupported_wave_encoding(const WaveHeader& header) {
    if (!header.format_found) return {};
    const std::string start = "unsupported WAV encoding: ";
    if (header.format_tag != kWaveFormatExtensible) return decoded_tag(header.format_tag) ? std::string() : start + tag_words(header.format_tag);
    // An extensible header the scan already gave a type for decodes, so nothing is refused.
    if (header.type != wtUnsupported) return {};
    // WAVE_FORMAT_EXTENSIBLE names its encoding by a GUID; those of the standard family carry a format tag.
    const WaveGuid& guid = header.sub_format;
    if (guid == WaveGuid{}) return {};  // a header too short to hold one is damaged, not another encoding
    const auto tag = static_cast<std::uint16_t>(guid[0] | (guid[1] << 8));
    // The GUID belongs to the standard family only when its last 14 bytes equal those of the PCM
    // subtype; its first two bytes are the tag, little-endian.
    if (guid == subtype_of(tag)) {
        if (decoded_tag(tag)) return {};
        return start + tag_words(tag) + " in WAVE_FORMAT_EXTENSIBLE";
    }
    char text[48];
    // The first three groups are stored little-endian in the file, so their bytes print reversed;
    // the last two groups print in stored order.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-", guid[3], guid[2], guid[1], guid[0], guid[5],
                  guid[4], guid[7], guid[6], guid[8], guid[9]);
    std::string words = text;
    for (int i = 10; i < 16; ++i) {
        std::snprintf(text, sizeof text, "%02X", guid[static_cast<std::size_t>(i)]);
        words += text;
    }
    return start + "WAVE_FORMAT_EXTENSIBLE with the sub-format " + words;
}

}  // namespace sorvin
