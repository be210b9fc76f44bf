/*
 * String, path and number routines that follow the run-time library's conventions: 1-based string
 * positions, 0 for "not found", Val-style integer parsing and EConvertError for failed
 * conversions. The path routines share name_start and extension_start, which treat '/', '\\' and a
 * drive-letter colon alike, so every routine splits a given path the same way. Rounding,
 * truncation and integer division check their input first. They turn overflowing cases into
 * exceptions or defined wraparound instead of undefined behaviour.
 */
#include "platform/text/delphi.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

namespace sorvin {

namespace {

// Doubles in [-2^63, 2^63) convert to int64 exactly.
constexpr double kInt64Limit = 9223372036854775808.0;

// NaN fails both comparisons and is rejected too; the upper bound is exclusive because 2^63 itself
// does not fit.
void check_int64_range(double value) {
  if (!(value >= -kInt64Limit && value < kInt64Limit)) throw EConvertError("Invalid floating point operation");
}

bool is_separator(const std::string& path, std::size_t i) {
  const char c = path[i];
  if (c == '/' || c == '\\') return true;
  // A drive letter ("X:track.cda"): ':' is a separator only right after a leading letter.
  return c == ':' && i == 1 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Index just after the last separator (0 when none).
std::size_t name_start(const std::string& path) {
  // Scans from the end: "a/b\\c" gives 4, just past the backslash.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path, i - 1)) return i;
  }
  return 0;
}

// Index of the extension's dot, npos when the name part has none.
std::size_t extension_start(const std::string& path) {
  const std::size_t start = name_start(path);
  const std::size_t dot = path.rfind('.');
  // A dot before the name part is no extension: "dir.d/file" has its dot at 3 but its name starts
  // at 6, so npos.
  return dot != std::string::npos && dot >= start ? dot : std::string::npos;
}

// ASCII only; every other byte, including those above 127, is left as it is.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true, i += 2;
  }
  // An empty text, a sign alone or a bare prefix such as "0x" has no digits and fails.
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
    // A negative decimal may reach one past the signed maximum, so "-2147483648" parses for 32
    // bits while "2147483648" does not.
    const uint64_t limit = hex ? hex_max : signed_max + (negative ? 1 : 0);
    // Checked before multiplying, so magnitude*base+digit never passes limit or wraps: for 32-bit
    // decimal and magnitude 214748364, (2147483647-8)/10 is 214748363, so a following 8 fails.
    if (magnitude > (limit - static_cast<uint64_t>(digit)) / base) return false;
    magnitude = magnitude * base + static_cast<uint64_t>(digit);
  }
  if (hex && bits == 32) {
    // A 32-bit hex value is reinterpreted as int32 first, so "$FFFFFFFF" gives -1, not 4294967295.
    result = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
  } else {
    result = static_cast<int64_t>(magnitude);
  }
  // Negated through uint64_t, whose wraparound is defined, so no value overflows here.
  if (negative) result = static_cast<int64_t>(0 - static_cast<uint64_t>(result));
  return true;
}

[[noreturn]] void throw_not_integer(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

int64_t Round(double value) {
  check_int64_range(value);
  const double floor_value = std::floor(value);
  const double fraction = value - floor_value;  // exact for every double in range
  int64_t result = static_cast<int64_t>(floor_value);
  // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 (floor -3, odd) gives -2.
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0)) ++result;
  return result;
}

int64_t Trunc(double value) {
  check_int64_range(value);
  // The conversion truncates toward zero: -2.7 gives -2.
  return static_cast<int64_t>(value);
}

int64_t Div(int64_t a, int64_t b) {
  if (b == 0) throw EConvertError("Division by zero");
  // INT64_MIN / -1 would overflow, so -1 is handled by negating through uint64_t.
  if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));  // INT64_MIN div -1 wraps
  return a / b;
}

int64_t Mod(int64_t a, int64_t b) {
  if (b == 0) throw EConvertError("Division by zero");
  // Any value mod -1 is 0; answering directly avoids the overflowing INT64_MIN % -1.
  if (b == -1) return 0;
  // As in C++, the result takes the sign of a: Mod(-7, 2) is -1.
  return a % b;
}

int StrToInt(const std::string& text) {
  int64_t value = 0;
  if (!parse_integer(text, 32, value)) throw_not_integer(text);
  // parse_integer kept the value within 32 bits, so this narrowing loses nothing.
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

std::string IntToStr(int64_t value) { return std::to_string(value); }

// Digits are prepended from the lowest nibble up, and digits only pads: IntToHex(255, 4) gives
// "00FF", IntToHex(0x12345, 2) gives "12345", and 0 gives "0".
std::string IntToHex(uint64_t value, int digits) {
  std::string out;
  do {
    out.insert(out.begin(), "0123456789ABCDEF"[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < digits) out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
  return out;
}

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = extension_start(path);
  // The dot is kept: "a/b.txt" gives ".txt".
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const std::size_t dot = extension_start(path);
  // A name without an extension just gets extension appended; ".bak" on "a/b.txt" gives "a/b.bak".
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string ExtractFileName(const std::string& path) { return path.substr(name_start(path)); }

// Keeps the trailing separator, unlike ExtractFileDir.
std::string ExtractFilePath(const std::string& path) { return path.substr(0, name_start(path)); }

std::string ExtractFileDir(const std::string& path) {
  std::size_t end = name_start(path);
  // Keep the separator of a root ("/", "C:\"), drop it otherwise.
  if (end > 1 && !is_separator(path, end - 2) && is_separator(path, end - 1) && path[end - 1] != ':') --end;
  return path.substr(0, end);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  // An empty path stays empty; a missing delimiter is added as '/'.
  if (path.empty() || path.back() == '/' || path.back() == '\\') return path;
  return path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path.substr(0, path.size() - 1);
  return path;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string TrimLeft(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  return std::string(text.substr(start));
}

std::string TrimRight(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(0, end));
}

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

int Pos(std::string_view needle, std::string_view text) {
  // 1-based so that 0 can mean "not found"; an empty needle also gives 0.
  if (needle.empty()) return 0;
  const std::size_t found = text.find(needle);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

std::string Copy(std::string_view text, int64_t index, int64_t count) {
  // index is 1-based and clamped at 1, and count is cut to what remains: Copy("abcdef", 5, 10)
  // gives "ef" (available 6-5+1 = 2).
  if (index < 1) index = 1;
  const auto size = static_cast<int64_t>(text.size());
  if (index > size || count <= 0) return {};
  const int64_t available = size - index + 1;
  return std::string(text.substr(static_cast<std::size_t>(index - 1),
                                 static_cast<std::size_t>(count < available ? count : available)));
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // A va_list can be walked only once, so the sizing pass uses a copy and the formatting pass the
  // original.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // A negative length (an encoding error) or an empty result gives an empty string; the buffer has
  // one extra byte for vsnprintf's terminator.
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  va_end(args);
  return out;
}

}  // namespace sorvin
