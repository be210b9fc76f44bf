#pragma once
// crc32.h: the CRC-32 (IEEE 802.3 polynomial, reflected, initial and final value 0xFFFFFFFF) that the
// TrueAudio frames and the Monkey's Audio frames carry. Any thread.

#include <cstddef>
#include <cstdint>

namespace sorvin::media {

std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t size);

}  // namespace sorvin::media
