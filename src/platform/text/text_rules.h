// text_rules.h: ASCII case mapping and comparison, blank trimming, and 1-based substring search and copy,
// as the program's comparisons of extensions, keys and settings need. Pure functions, callable from any
// thread; out-of-range positions are clipped, never thrown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvin {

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

}  // namespace sorvin
