/*
 * Byte-level text helpers for the tag readers: trimming, cutting at a NUL, repairing UTF-8, and
 * the case-ignoring id order that TAudioTags sorts and searches by.
 */
#include "audio/tags/detail/tag_text.h"

#include <algorithm>

namespace sorvin::tags_detail {

namespace {

int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

std::string_view strip_blanks(std::string_view bytes) {
  // Every byte up to 32, control bytes included, counts as blank; bytes of 128 and above are kept.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!bytes.empty() && blank(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && blank(bytes.back())) bytes.remove_suffix(1);
  return bytes;
}

std::string_view up_to_nul(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = 0x10000;
    }
    bool ok = length > 0 && i + length <= n;
    // The mask keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    std::uint32_t code = ok ? (lead & (0xFF >> (length + 1))) : 0;
    for (std::size_t k = 1; ok && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
    if (ok && (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) ok = false;
    if (ok) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Advancing one byte means the following bytes are checked again: "C3 28" becomes U+FFFD and
      // then "(".
      ++i;
    }
  }
  return out;
}

// Only ASCII letters fold, and a shorter text sorts first when it is a prefix: "TITLE" equals
// "title", and "Year" sorts before "year1".
int compare_ids(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = ascii_lower(static_cast<unsigned char>(a[i]));
    const int cb = ascii_lower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace sorvin::tags_detail
