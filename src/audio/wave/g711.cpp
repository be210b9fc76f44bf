#include "audio/wave/g711.h"

#include <array>

namespace sorvin {
namespace {

// A-law: the even bits are inverted on the line (0x55); a 3-bit segment and a 4-bit step follow the sign
// bit, whose set value means a positive sample.
constexpr std::int16_t expand_alaw_code(std::uint8_t code) {
    const int a = code ^ 0x55;
    int magnitude = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) magnitude += 8;
    else magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

// mu-law: all bits are inverted on the line; the magnitude is biased by 0x84 before the segment shift.
constexpr std::int16_t expand_mulaw_code(std::uint8_t code) {
    const int u = ~code & 0xFF;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> make_table() {
    std::array<std::int16_t, 256> table{};
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = Expand(static_cast<std::uint8_t>(i));
    return table;
}

constexpr auto kALaw = make_table<expand_alaw_code>();
constexpr auto kMuLaw = make_table<expand_mulaw_code>();

}  // namespace

std::int16_t alaw_to_linear(std::uint8_t code) { return kALaw[code]; }
std::int16_t mulaw_to_linear(std::uint8_t code) { return kMuLaw[code]; }

void expand_alaw(const std::uint8_t* codes, std::size_t count, std::int16_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = kALaw[codes[i]];
}

void expand_mulaw(const std::uint8_t* codes, std::size_t count, std::int16_t* out) {
    for (std::size_t i = 0; i < count; ++i) out[i] = kMuLaw[codes[i]];
}

}  // namespace sorvin
