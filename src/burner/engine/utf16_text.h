#pragma once
// utf16_text.h: conversions between the UTF-8 of file names and paths and the UTF-16 of the layout's long names.
// Pure functions, any thread. Never fail: bytes that are not UTF-8 are taken as Latin-1 characters, so a file
// name that is not UTF-8 keeps a readable long name; an unpaired surrogate becomes U+FFFD.

#include <string>

namespace sorvin::burner {

std::u16string utf8_to_utf16(const std::string& text);
std::string utf16_to_utf8(const std::u16string& text);

// Case-folded copy for name comparison without regard to case (simple per-character lower case, all scripts).
std::u16string fold_case(const std::u16string& text);

}  // namespace sorvin::burner
