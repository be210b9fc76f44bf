/*
 * Pins the numeric and text helpers to fixed rules. Rounding sends ties to even, truncation cuts
 * towards zero, and both throw EConvertError on NaN or values outside int64_t. Integer division
 * truncates towards zero. Integer parsing accepts decimal and '$' or '0x' hexadecimal and gives an
 * exact error message otherwise. Path splitting treats a backslash as a separator only in
 * Windows-form paths. Case and trim helpers touch only ASCII, and Pos and Copy count from one.
 */
#include "platform/text/number_rules.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvin {
namespace {

TEST(RoundingRules, TiesGoToEvenAndOtherValuesToNearest) {
  struct Case {
    double value;
    int64_t expected;
  };
  // 0.49999999999999994 is the largest double below 0.5, which adding one half and flooring would
  // round up to 1; the 4503599627370495.5 cases sit just below 2^52, where half fractions are
  // still representable.
  const Case cases[] = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},   {3.5, 4},       {-0.5, 0},          {-1.5, -2},
      {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.5001, -3}, {0.49999999999999994, 0},
      {4503599627370495.5, 4503599627370496},  // largest doubles with a half fraction
      {4503599627370494.5, 4503599627370494}, {1e15, 1000000000000000},
  };
  for (const Case& c : cases) EXPECT_EQ(Round(c.value), c.expected) << c.value;
}

TEST(RoundingRules, CutsTowardsZero) {
  EXPECT_EQ(Trunc(2.9), 2);
  EXPECT_EQ(Trunc(-2.9), -2);
  EXPECT_EQ(Trunc(-0.1), 0);
}

TEST(RoundingRules, NanAndOutOfRangeThrow) {
  // 9.3e18 lies just beyond the int64_t range of about ±9.22e18, so both signs, like NaN and
  // infinity, must throw.
  for (const double value : {std::nan(""), 9.3e18, -9.3e18, std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(Round(value), EConvertError) << value;
    EXPECT_THROW(Trunc(value), EConvertError) << value;
  }
  // -2^63 is exactly representable and equals the int64_t minimum, so this boundary value converts
  // instead of throwing.
  EXPECT_EQ(Trunc(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
}

TEST(IntegerDivision, TruncateTowardsZero) {
  struct Case {
    int64_t a, b, quotient, remainder;
  };
  // The remainder takes the sign of the dividend: -7 div 2 is -3 with -1 left over. The minimum
  // divided by -1 is expected to give the minimum with remainder 0.
  const Case cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {0, 5, 0, 0},
                        {std::numeric_limits<int64_t>::min(), -1, std::numeric_limits<int64_t>::min(), 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Div(c.a, c.b), c.quotient) << c.a << " div " << c.b;
    EXPECT_EQ(Mod(c.a, c.b), c.remainder) << c.a << " mod " << c.b;
  }
  // Division by zero must throw EConvertError for both Div and Mod.
  EXPECT_THROW(Div(1, 0), EConvertError);
  EXPECT_THROW(Mod(1, 0), EConvertError);
}

TEST(NumberText, AcceptsDecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    int expected;
  };
  // '$' and '0x' prefixes read hexadecimal, and a sign may come before '$'. "$FFFFFFFF" is read as
  // a 32-bit pattern and gives -1, while decimal "2147483648" is out of range. Leading blanks are
  // accepted.
  const Case cases[] = {{"0", 0},          {"42", 42},           {"-42", -42},       {"+7", 7},
                        {"  12", 12},      {"$1F", 31},          {"0x1f", 31},       {"0XFF", 255},
                        {"-$10", -16},     {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
                        {"$FFFFFFFF", -1}, {"007", 7}};
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.expected) << c.text;
}

TEST(NumberText, RejectsOtherTextWithTheLibraryMessage) {
  // Each rejected text must give the exact quoted message and make StrToIntDef return its default.
  // Trailing blanks and trailing letters are refused, and "$100000000" needs nine hex digits.
  for (const char* text : {"abc", "", " ", "12 ", "1.5", "2147483648", "-2147483649", "$", "0x", "--1", "1e3",
                           "$100000000", "12abc"}) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
    EXPECT_EQ(StrToIntDef(text, -7), -7) << text;
  }
}

TEST(NumberText, CoversTheFullRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
  // One past the int64_t maximum throws.
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", 5), 5);
  EXPECT_EQ(IntToStr(-12), "-12");
  // IntToHex pads to the given digit count with uppercase digits but never cuts, so 0x12345 at
  // width 2 still prints five digits.
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), "12345");
}

TEST(FileNameParts, SplitBothSeparatorStyles) {
  struct Case {
    const char* path;
    const char* ext;
    const char* name;
    const char* folder;
    const char* dir;
  };
  // Columns are the extension with its dot, the name, the folder with its trailing separator, and
  // the folder without it. A drive root such as "X:\\" keeps its backslash in both folder forms,
  // and a bare "X:" is its own folder.
  const Case cases[] = {
      {"/home/u/song.wav", ".wav", "song.wav", "/home/u/", "/home/u"},
      {"X:\\Track01.cda", ".cda", "Track01.cda", "X:\\", "X:\\"},
      {"C:\\Users\\Public\\a.b.flac", ".flac", "a.b.flac", "C:\\Users\\Public\\", "C:\\Users\\Public"},
      {"X:Track02.cda", ".cda", "Track02.cda", "X:", "X:"},
      {"/dir.d/noext", "", "noext", "/dir.d/", "/dir.d"},
      {"name.", ".", "name.", "", ""},
      {"song.WAV", ".WAV", "song.WAV", "", ""},
      {"/", "", "", "/", "/"},
      {"", "", "", "", ""},
      // A backslash is part of a name, except in a path of the Windows form.
      {"/m/004 back\\slash.wav", ".wav", "004 back\\slash.wav", "/m/", "/m"},
      {"a/b\\c.ogg", ".ogg", "b\\c.ogg", "a/", "a"},
      {"/m/my.d\\x", ".d\\x", "my.d\\x", "/m/", "/m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
  }
}

TEST(FileNameParts, ChangeFileExtReplacesAddsOrRemoves) {
  // Only a dot inside the name part counts as an extension, so the dot in "/a.d" is left alone and
  // ".flac" is appended.
  EXPECT_EQ(ChangeFileExt("/a/song.wav", ".flac"), "/a/song.flac");
  EXPECT_EQ(ChangeFileExt("/a.d/song", ".flac"), "/a.d/song.flac");
  EXPECT_EQ(ChangeFileExt("X:\\Track01.cda", ""), "X:\\Track01");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
  // In a Unix-form path this backslash belongs to the name, so a '/' is added and nothing is
  // removed.
  EXPECT_EQ(IncludeTrailingPathDelimiter("/m/x\\"), "/m/x\\/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/m/x\\"), "/m/x\\");
}

TEST(TextRules, CaseBlanksAndSubstrings) {
  EXPECT_EQ(UpperCase("a.Wav-\xC3\xA9"), "A.WAV-\xC3\xA9");  // ASCII only: UTF-8 bytes untouched
  EXPECT_EQ(LowerCase(".FLAC"), ".flac");
  EXPECT_TRUE(SameText(".WAV", ".wav"));
  EXPECT_FALSE(SameText(".wav", ".wave"));
  EXPECT_EQ(Trim("\t  x y \r\n"), "x y");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  // Pos counts from one and returns 0 when the substring is absent, including for an empty one.
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Pos("z", "hello"), 0);
  EXPECT_EQ(Pos("", "hello"), 0);
  // Copy takes a start counted from one and a length. A start of 0 acts like 1, a start past the
  // end or a negative length yields "", and an over-long length is cut at the end.
  EXPECT_EQ(Copy("hello", 2, 3), "ell");
  EXPECT_EQ(Copy("hello", 4, 100), "lo");
  EXPECT_EQ(Copy("hello", 0, 2), "he");
  EXPECT_EQ(Copy("hello", 9, 2), "");
  EXPECT_EQ(Copy("hello", 2, -1), "");
  EXPECT_EQ(Format("%s - %u - %x", "Error", 10u, 255u), "Error - 10 - ff");
  // A 5000-character result checks that Format output is not cut at a small buffer size.
  EXPECT_EQ(Format("%s", std::string(5000, 'a').c_str()).size(), 5000u);
}

}  // namespace
}  // namespace sorvin
