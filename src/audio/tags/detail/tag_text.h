// tag_text.h: small byte and text helpers shared by the tag formats. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvin::tags_detail {

// Drops bytes of code 32 or below (blanks, NULs, control characters) at both ends. Bytes are unsigned here:
// Latin-1 letters above 127 stay.
std::string_view strip_blanks(std::string_view bytes);

// Bytes up to (not including) the first NUL.
std::string_view up_to_nul(std::string_view bytes);

// Well-formed UTF-8: valid input as it is, each malformed byte replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Ids of the containers compare ignoring ASCII case (<0, 0, >0).
int compare_ids(std::string_view a, std::string_view b);

inline std::uint32_t read_be(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

inline std::uint32_t read_le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

inline void write_le32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// ID3v2 syncsafe integer: four 7-bit groups, most significant first (ID3v2.4 main structure, 6.2).
inline std::uint32_t read_syncsafe(const std::uint8_t* p) {
  return (std::uint32_t{p[0] & 0x7Fu} << 21) | (std::uint32_t{p[1] & 0x7Fu} << 14) |
         (std::uint32_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

// Largest value a syncsafe integer holds.
inline constexpr std::uint32_t kSyncsafeMax = (1u << 28) - 1;

inline void write_syncsafe(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>((value >> 21) & 0x7F);
  p[1] = static_cast<std::uint8_t>((value >> 14) & 0x7F);
  p[2] = static_cast<std::uint8_t>((value >> 7) & 0x7F);
  p[3] = static_cast<std::uint8_t>(value & 0x7F);
}

}  // namespace sorvin::tags_detail
