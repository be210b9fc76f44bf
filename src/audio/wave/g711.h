// g711.h: A-law and mu-law (ITU-T G.711) 8-bit companded samples, as WAV files carry them (format tags
// 6 and 7), expanded to 16-bit linear PCM. Pure functions; any thread; nothing raises.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvin {

// The 16-bit sample an 8-bit code stands for (G.711 expansion: A-law reaches +-32,256, mu-law +-32,124).
std::int16_t alaw_to_linear(std::uint8_t code);
std::int16_t mulaw_to_linear(std::uint8_t code);

// Expands `count` codes into `out` (room for `count` samples).
void expand_alaw(const std::uint8_t* codes, std::size_t count, std::int16_t* out);
void expand_mulaw(const std::uint8_t* codes, std::size_t count, std::int16_t* out);

}  // namespace sorvin
