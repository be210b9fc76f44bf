// mpc_stream_header.h: the sample count in the stream header of a Musepack SV8 stream.
// The stream is "MPCK" and packets of a two-letter key, a size (bytes of 7 bits, the high bit set on all
// but the last; the size counts the key and the size bytes too) and a payload. The first packet, "SH",
// holds a big-endian CRC-32 of the rest of its payload, the stream version, the sample count (the same
// 7-bit encoding) and more. A decoder stops at that count, so a stream that ended before the length it
// announced is made true by writing the real count there.
// Pure functions on the first bytes of a stream; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvin {

// The sample count the stream header announces; nullopt when `head` does not hold a whole one.
std::optional<std::uint64_t> sv8_sample_count(const std::vector<std::uint8_t>& head);

// Writes `samples` into the header's sample count in the width already used there (padding with
// leading 0x80 bytes, which decoders read as zero bits) and renews its CRC. False, leaving `head` as it
// was, when there is no whole stream header or the count needs more bytes than that width.
bool set_sv8_sample_count(std::vector<std::uint8_t>& head, std::uint64_t samples);

}  // namespace sorvin
