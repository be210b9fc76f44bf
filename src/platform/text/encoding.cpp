/*
 * Converts text between UTF-8 and the byte forms Windows-1252, ISO 8859-1 and UTF-16 in either
 * byte order. Every routine that reads UTF-8 goes through next_utf8_code_point, which always
 * advances pos and reports a malformed sequence through its valid flag, so no loop can stall.
 * Every routine that writes UTF-8 goes through append_utf8. The two 8-bit targets share
 * utf8_to_8bit and differ only in the function that maps a code point to a byte, or to -1 when the
 * target has none. The UTF-16 directions each take a byte-order flag. The only state is the
 * constant tables.
 */
#include "platform/text/encoding.h"

#include <array>
#include <cstdint>

namespace sorvin {

namespace {

// Returned by the decoder for every malformed sequence, and written by utf16_to_utf8 for an
// unpaired surrogate.
constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D) map to
// the C1 controls of the same value, as the system's conversion does, so they survive a round trip.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Picks the sequence length from the size of the code point; for example U+20AC gives 0xE0|0x2,
// 0x80|0x02, 0x80|0x2C, that is E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// pos must be below text.size(), because the lead byte is read without a check. Lead bytes C0, C1
// and F5..FF, and bare continuation bytes 80..BF, leave length at 0 and are rejected.
char32_t next_utf8_code_point(std::string_view text, std::size_t& pos, bool& valid) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(pos);
  valid = true;
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  }
  // A sequence cut off by the end of the text is malformed.
  if (length == 0 || pos + length > text.size()) {
    valid = false;
    ++pos;
    return kReplacement;
  }
  // Each following byte must have the form 10xxxxxx. Only one byte is consumed on failure, so
  // "\xC3A" gives U+FFFD and then 'A'.
  for (std::size_t i = 1; i < length; ++i) {
    const uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) {
      valid = false;
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates (ED A0 80 gives
  // 0xD800) and values above the Unicode range (F4 90 80 80 gives 0x110000).
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    ++pos;
    return kReplacement;
  }
  pos += length;
  return cp;
}

namespace {

// The Windows-1252 byte of a code point, -1 when the code page has none.
int windows1252_byte(char32_t cp) {
  // Windows-1252 agrees with Latin-1 below 0x80 and from 0xA0 to 0xFF. For 0x80..0x9F the table
  // index gives the byte, so U+20AC at index 0 becomes 0x80. A code point such as U+0080 that is
  // absent from the table gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Each malformed byte and each unmappable code point becomes one '?'. Every code point takes at
// least one input byte, so the output is never longer than the input and the reserve is enough.
template <class ToByte>
std::string utf8_to_8bit(std::string_view text, ToByte to_byte) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = false;
    const char32_t cp = next_utf8_code_point(text, pos, valid);
    const int byte = valid ? to_byte(cp) : -1;
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

// units rounds down, which drops an odd trailing byte.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto lo = static_cast<uint8_t>(bytes[2 * i + (big_endian ? 1 : 0)]);
    const auto hi = static_cast<uint8_t>(bytes[2 * i + (big_endian ? 0 : 1)]);
    return static_cast<char16_t>(lo | (hi << 8));
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    // A high surrogate followed by a low one forms one code point; for example D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

// Each input byte yields at most two output bytes (four bytes give a pair of units, one malformed
// byte gives U+FFFD), so doubling the size is enough to reserve.
std::string utf8_to_utf16(std::string_view text, bool big_endian) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&](char16_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = false;
    const char32_t cp = next_utf8_code_point(text, pos, valid);
    // For example 0x1F600 - 0x10000 = 0xF600, which splits into D800 + 0x3D = D83D and DC00 +
    // 0x200 = DE00.
    if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

// Stops at the first malformed sequence; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    bool valid = false;
    next_utf8_code_point(bytes, pos, valid);
    if (!valid) return false;
  }
  return true;
}

// Counts from byte patterns alone, without decoding. For "a€😀" (1 + 3 + 4 bytes) it counts 1 + 1 +
// 2 = 4 units.
int utf16_length(std::string_view text) {
  int units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte starts a code point
    if (byte >= 0xF0) ++units;           // outside the basic plane: a surrogate pair
  }
  return units;
}

// Input that is already valid is copied as it is. Otherwise each malformed byte grows to the three
// bytes of U+FFFD, so the output can be longer than the input.
std::string make_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t pos = 0; pos < bytes.size();) {
    bool valid = false;
    append_utf8(out, next_utf8_code_point(bytes, pos, valid));
  }
  return out;
}

// Malformed UTF-8 counts as not fitting; empty text fits.
bool fits_windows1252(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    bool valid = false;
    const char32_t cp = next_utf8_code_point(text, pos, valid);
    if (!valid || windows1252_byte(cp) < 0) return false;
  }
  return true;
}

// Every byte has a code point, including 81, 8D, 8F, 90 and 9D through their table entries, so
// this never substitutes.
std::string windows1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    append_utf8(out, b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

// The test covers the whole input, so one malformed byte makes all of it be read as Windows-1252,
// including any valid multi-byte sequences in it.
std::string utf8_or_windows1252_to_utf8(std::string_view bytes) {
  return is_valid_utf8(bytes) ? std::string(bytes) : windows1252_to_utf8(bytes);
}

std::string utf8_to_windows1252(std::string_view text) { return utf8_to_8bit(text, windows1252_byte); }

// Each byte value is its own code point.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) append_utf8(out, static_cast<uint8_t>(c));
  return out;
}

// Anything above U+00FF, such as '€', becomes '?'.
std::string utf8_to_latin1(std::string_view text) {
  return utf8_to_8bit(text, [](char32_t cp) -> int { return cp <= 0xFF ? static_cast<int>(cp) : -1; });
}

// Fixed-order entry points into the shared UTF-16 routines.
std::string utf16le_to_utf8(std::string_view bytes) { return utf16_to_utf8(bytes, false); }
std::string utf16be_to_utf8(std::string_view bytes) { return utf16_to_utf8(bytes, true); }
std::string utf8_to_utf16le(std::string_view text) { return utf8_to_utf16(text, false); }
std::string utf8_to_utf16be(std::string_view text) { return utf8_to_utf16(text, true); }

}  // namespace sorvin
