// delphi.h: the run-time helpers whose exact results the program's logic depends on: rounding, integer
// division, integer parsing and formatting, file-name parts, case and blank handling.
// Pure functions, callable from any thread. Parsing failures throw EConvertError with the user's text.
// File-name helpers accept both '/' and '\' as separators (names from playlists and CD entries such as
// "X:\Track01.cda" keep their Windows form) and ':' after a drive letter.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvin {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN or out of int64 range throws
// EConvertError ("Invalid floating point operation").
int64_t Round(double value);
// Cuts towards zero. Same range rule as Round.
int64_t Trunc(double value);
// Integer div and mod truncate towards zero (-7 div 2 = -3, -7 mod 2 = -1). A zero divisor throws
// EConvertError ("Division by zero").
int64_t Div(int64_t a, int64_t b);
int64_t Mod(int64_t a, int64_t b);

// Decimal with optional leading blanks and sign, or hexadecimal with '$', "0x" or "0X". Anything else,
// or a value outside the type, throws EConvertError "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);
int StrToIntDef(const std::string& text, int fallback);
int64_t StrToInt64Def(const std::string& text, int64_t fallback);
// Like StrToInt64, returning false instead of throwing.
bool TryStrToInt64(const std::string& text, int64_t& value);
std::string IntToStr(int64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(uint64_t value, int digits);

// ".wav" with the dot (the part after the last '.' of the name part), "" when none.
std::string ExtractFileExt(const std::string& path);
// Replaces (or adds, or with "" removes) the extension of the name part.
std::string ChangeFileExt(const std::string& path, const std::string& extension);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);
// Everything up to and including the last separator ("" when none).
std::string ExtractFilePath(const std::string& path);
// The folder part without its final separator.
std::string ExtractFileDir(const std::string& path);
// Adds '/' unless the path is empty or already ends in '/' or '\'.
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

// ASCII-only case mapping, as the program's comparisons of extensions and keys need.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
// Removes characters <= ' ' at both ends (Trim) or one end.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// 1-based position of `needle` in `text`, 0 when absent (or when needle is empty).
int Pos(std::string_view needle, std::string_view text);
// Up to `count` bytes starting at 1-based `index`; out-of-range parts are clipped, never thrown.
std::string Copy(std::string_view text, int64_t index, int64_t count);

// printf-style formatting into a std::string (the format must be a literal of the caller).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sorvin
