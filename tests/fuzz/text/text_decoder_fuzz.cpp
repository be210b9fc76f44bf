// Text files of the program (settings, playlists, lyrics) are read from whatever bytes the user has:
// decoding must never crash, must give valid UTF-8, and saving what was read in the same encoding and
// reading it again must give the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/encoding.h"
#include "platform/text/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    sorvin::TextEncoding found{};
    const std::string text = sorvin::decode_text_bytes(bytes, found);
    if (!sorvin::is_valid_utf8(text)) __builtin_trap();
    const auto lines = sorvin::split_lines(text);
    std::string joined;
    for (const auto& line : lines) joined += line + "\r\n";
    sorvin::TextEncoding again{};
    const std::string reread = sorvin::decode_text_bytes(sorvin::encode_text_bytes(joined, found), again);
    // Windows-1252 cannot hold every character the text may have gained from U+FFFD replacements.
    if (found != sorvin::TextEncoding::Windows1252 && reread != joined) __builtin_trap();
    return 0;
}
