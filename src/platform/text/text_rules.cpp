/*
 * ASCII-only string helpers in the program's Pascal style. Case mapping and case-blind equality
 * change only A-Z and a-z, so bytes of UTF-8 sequences pass through unchanged. Trimming drops
 * bytes at or below a space. Pos and Copy count from 1 and clip instead of failing.
 */
#include "platform/text/text_rules.h"

namespace sorvin {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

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

// The lengths must match first, then each byte pair is compared after lowering: "Key" and "KEY"
// match, "key " and "key" do not.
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

// A found offset is shifted by one, so 0 can mean not found: "b" in "abc" sits at offset 1 and is
// returned as 2.
int Pos(std::string_view needle, std::string_view text) {
  if (needle.empty()) return 0;
  const std::size_t found = text.find(needle);
  return found == std::string_view::npos ? 0 : static_cast<int>(found) + 1;
}

// An index below 1 starts at 1, and count is cut to what remains: Copy("abcde", 4, 10) gives
// available 5 - 4 + 1 = 2, so "de".
std::string Copy(std::string_view text, int64_t index, int64_t count) {
  if (index < 1) index = 1;
  const auto size = static_cast<int64_t>(text.size());
  if (index > size || count <= 0) return {};
  const int64_t available = size - index + 1;
  return std::string(text.substr(static_cast<std::size_t>(index - 1),
                                 static_cast<std::size_t>(count < available ? count : available)));
}

}  // namespace sorvin
