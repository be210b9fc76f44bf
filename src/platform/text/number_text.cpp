/*
 * Parses integers from text and formats integers and printf-style text. parse_integer is shared by
 * every parser, with a bit width of 32 or 64. StrToInt and StrToInt64 turn its failure into
 * EConvertError through throw_not_integer. The Def variants return the fallback instead, and
 * TryStrToInt64 returns false.
 */
#include "platform/text/number_text.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

namespace sorvin {

namespace {

// -1 marks a character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the integer syntax of the run-time library's Val: leading blanks, an optional sign, then decimal
// digits, or hexadecimal after '$', "0x" or "0X". Hexadecimal may use the full unsigned range of `bits`
// (wrapping to negative values, as the library does); decimal must fit the signed range.
bool parse_integer(const std::string& text, int bits, int64_t& result) {
  // Only spaces are skipped, not tabs; a trailing blank fails later as a non-digit.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  // "0x" counts as a prefix only when a character follows the '0', so "0" alone parses as decimal
  // zero.
  if (i < text.size() && text[i] == '$') {
    hex = true, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true, i += 2;
  }
  // No digits after the sign or prefix, as in "", "-" or "$", is a failure.
  if (i >= text.size()) return false;
  const uint64_t signed_max = bits == 64 ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                         : static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  const uint64_t hex_max = bits == 64 ? std::numeric_limits<uint64_t>::max()
                                      : static_cast<uint64_t>(std::numeric_limits<uint32_t>::max());
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    const uint64_t base = hex ? 16 : 10;
    // A negative decimal may reach one past the signed maximum, so that "-2147483648" parses with
    // 32 bits.
    const uint64_t limit = hex ? hex_max : signed_max + (negative ? 1 : 0);
    // Checks for overflow before multiplying. For "2147483648" with 32 bits, the last step has
    // magnitude 214748364 > (2147483647 - 8) / 10 = 214748363, so it fails.
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  // The bit pattern becomes signed: "$FFFFFFFF" gives -1 with 32 bits, as "$FFFFFFFFFFFFFFFF" does
  // with 64.
  if (hex && bits == 32) {
    result = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    result = static_cast<int64_t>(magnitude);
  }
  // The negation is unsigned, so a magnitude of 2^63 ends as INT64_MIN.
  if (negative) result = static_cast<int64_t>(0 - static_cast<uint64_t>(result));
  return true;
}

[[noreturn]] void throw_not_integer(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

int StrToInt(const std::string& text) {
  int64_t value = 0;
  if (!parse_integer(text, 32, value)) throw_not_integer(text);
  return static_cast<int>(value);
}

int64_t StrToInt64(const std::string& text) {
  int64_t value = 0;
  if (!parse_integer(text, 64, value)) throw_not_integer(text);
  return value;
}

int StrToIntDef(const std::string& text, int fallback) {
  int64_t value = 0;
  return parse_integer(text, 32, value) ? static_cast<int>(value) : fallback;
}

int64_t StrToInt64Def(const std::string& text, int64_t fallback) {
  int64_t value = 0;
  return parse_integer(text, 64, value) ? value : fallback;
}

bool TryStrToInt64(const std::string& text, int64_t& value) { return parse_integer(text, 64, value); }

// Plain decimal, with '-' for negative values.
std::string IntToStr(int64_t value) { return std::to_string(value); }

// The do-while makes 0 give "0". digits only pads: IntToHex(255, 4) gives "00FF", while
// IntToHex(0x12345, 2) gives "12345" uncut.
std::string IntToHex(uint64_t value, int digits) {
  std::string out;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  return out;
}

// Uses two passes, one to measure and one to write. The va_list is copied for the measuring pass
// because a va_list can be consumed only once.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A length of 0, or a negative one from a formatting error, leaves the result empty.
  if (length > 0) {
    // The extra byte holds the terminator that vsnprintf writes.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace sorvin
