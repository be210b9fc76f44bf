/*
 * Tests the text-encoding helpers against the C library's iconv. It converts every byte of the
 * Windows-1252 and Latin-1 code pages, and a mixed sample through UTF-16 in both byte orders. It
 * then checks how broken UTF-16 is replaced and the UTF-8 validity rules. iconv_convert returns
 * nullopt when a conversion is unsupported or fails; callers either skip the comparison or
 * dereference the result and so require the system conversion.
 */
#include "platform/text/encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

namespace sorvin {
namespace {

// The C library's iconv is the independent reference for the code-page tables.
std::optional<std::string> iconv_convert(const char* from, const char* to, const std::string& input) {
  // iconv_open takes the target encoding first and the source second, the reverse of this
  // function's parameter order.
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // iconv takes non-const char pointers, so the input is copied into a mutable string.
  std::string in = input;
  // Four output bytes per input byte plus slack covers these tests: one code-page byte becomes at
  // most three UTF-8 bytes, and UTF-8 to UTF-16 at most doubles the size.
  std::string out(input.size() * 4 + 8, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  size_t in_left = in.size();
  size_t out_left = out.size();
  // One call converts everything; on an unconvertible byte or a full output buffer it returns
  // (size_t)-1, and the result is dropped.
  const size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) return std::nullopt;
  // out_left is the part iconv did not fill, so trimming it leaves only the converted bytes.
  out.resize(out.size() - out_left);
  return out;
}

TEST(Windows1252, EveryByteMatchesTheSystemTableAndRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = windows1252_to_utf8(byte);
    EXPECT_TRUE(is_valid_utf8(utf8)) << b;
    // Every byte must survive the round trip, including the undefined ones that the iconv
    // comparison may skip.
    EXPECT_EQ(utf8_to_windows1252(utf8), byte) << b;
    // iconv leaves the five undefined bytes (81 8D 8F 90 9D) unmapped; we keep them as C1 controls.
    if (const auto reference = iconv_convert("WINDOWS-1252", "UTF-8", byte)) {
      EXPECT_EQ(utf8, *reference) << b;
    }
  }
  EXPECT_EQ(windows1252_to_utf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(utf8_to_windows1252("\xE4\xB8\xAD"), "?");     // CJK has no place in the code page
}

TEST(Latin1, MapsBytesToTheFirst256CodePoints) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Dereferenced without a check, so this test needs the system to support ISO-8859-1.
  EXPECT_EQ(latin1_to_utf8(all), *iconv_convert("ISO-8859-1", "UTF-8", all));
  EXPECT_EQ(utf8_to_latin1(latin1_to_utf8(all)), all);
  EXPECT_EQ(utf8_to_latin1("\xE2\x82\xAC"), "?");
}

TEST(Utf16, MatchesTheSystemConversionIncludingSurrogatePairs) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5z";  // A é € 🎵 z
  EXPECT_EQ(utf8_to_utf16le(text), *iconv_convert("UTF-8", "UTF-16LE", text));
  EXPECT_EQ(utf8_to_utf16be(text), *iconv_convert("UTF-8", "UTF-16BE", text));
  EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le(text)), text);
  EXPECT_EQ(utf16be_to_utf8(utf8_to_utf16be(text)), text);
}

TEST(Utf16, BrokenInputIsReplacedNotPassedOn) {
  // Explicit lengths are needed because the strings contain NUL bytes; the lone high surrogate
  // becomes U+FFFD and the following A survives.
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8" "A\x00", 4)), "\xEF\xBF\xBD" "A");  // lone high surrogate
  EXPECT_EQ(utf16le_to_utf8(std::string("A\x00\x42", 3)), "A");                          // odd trailing byte
}

TEST(Utf8Validation, FollowsRfc3629) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
      {"\xC3", false},                // truncated
      {"\xC0\xAF", false},            // overlong '/'
      {"\xE0\x80\xAF", false},        // overlong
      {"\xED\xA0\x80", false},        // surrogate
      {"\xF4\x90\x80\x80", false},    // above U+10FFFF
      {"\xE9t\xE9", false},           // Windows-1252 "été"
      {"\x80", false},                // lone continuation byte
  };
  for (const Case& c : cases) {
    // PrintToString shows the raw bytes of the failing case.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    const std::string repaired = make_valid_utf8(c.bytes);
    // make_valid_utf8 must give valid output for every case and leave already valid input
    // unchanged.
    EXPECT_TRUE(is_valid_utf8(repaired));
    if (c.valid) {
      EXPECT_EQ(repaired, c.bytes);
    }
  }
  // A single invalid byte is replaced by the three-byte encoding of U+FFFD, and its neighbours
  // stay as they are.
  EXPECT_EQ(make_valid_utf8("a\xE9" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(fits_windows1252("caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_FALSE(fits_windows1252("\xE4\xB8\xAD"));
}

}  // namespace
}  // namespace sorvin
