// encoding.h: conversions between UTF-8 (the in-memory form of all text) and the byte encodings that text
// files and binary formats use: Windows-1252 (the ANSI code page), ISO 8859-1, UTF-16 LE/BE.
// Pure functions, callable from any thread. Conversions never throw: a character the target cannot hold
// becomes '?', and malformed input bytes become U+FFFD (towards UTF-8) or '?' (towards 8-bit encodings).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvin {

// True when `bytes` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Length of UTF-8 text in UTF-16 code units (a character outside the Basic Multilingual Plane takes two):
// the unit of positions in the window's text controls.
int utf16_length(std::string_view text);

// The bytes with every malformed sequence replaced by U+FFFD (valid input comes back unchanged).
std::string make_valid_utf8(std::string_view bytes);
// True when every character of the UTF-8 text has a place in Windows-1252.
bool fits_windows1252(std::string_view text);

std::string windows1252_to_utf8(std::string_view bytes);
// The text of one line of an 8-bit text file: the bytes themselves when they are valid UTF-8, else read as
// Windows-1252 (a line written in the old code page among UTF-8 lines).
std::string utf8_or_windows1252_to_utf8(std::string_view bytes);
std::string utf8_to_windows1252(std::string_view text);
std::string latin1_to_utf8(std::string_view bytes);
std::string utf8_to_latin1(std::string_view text);

// UTF-16 as raw bytes (two per code unit), without a byte-order mark. An odd trailing byte is dropped;
// an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);
std::string utf8_to_utf16le(std::string_view text);
std::string utf16be_to_utf8(std::string_view bytes);
std::string utf8_to_utf16be(std::string_view text);

// Appends the UTF-8 form of one code point (up to U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);
// Decodes the code point at text[pos] and advances pos. A malformed sequence (RFC 3629) gives U+FFFD,
// sets valid to false and advances one byte, so decoding always progresses.
char32_t next_utf8_code_point(std::string_view text, std::size_t& pos, bool& valid);

}  // namespace sorvin
