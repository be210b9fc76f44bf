// number_text.h: integer parsing and formatting with the program's accepted forms (decimal, '$' and
// "0x" hexadecimal), and printf-style formatting into a string. Pure functions, callable from any thread.
// Parsing failures throw EConvertError with the user's text.
#pragma once

#include "platform/text/number_rules.h"
#include <cstdint>
#include <string>

namespace sorvin {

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

// printf-style formatting into a std::string (the format must be a literal of the caller).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sorvin
