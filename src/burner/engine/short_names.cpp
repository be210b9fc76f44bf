/*
 * Turns long UTF-16 names into ISO 9660 d-character identifiers of at most 8 name and 3 extension
 * characters, and keeps those identifiers unique within one ShortNameTable. short_name_candidate
 * builds the first candidate. On a collision, assign numbers it with "_N" suffixes, resuming from
 * the last number it used for the same key. Keys that fit are packed into base-39 integers and
 * held in an open-addressing hash set. Other keys go to a plain set. clear empties every part so
 * the table can be reused.
 */
#include "burner/engine/short_names.h"

namespace sorvin::burner {
namespace {

constexpr std::size_t kNameChars = 8;
constexpr std::size_t kExtensionChars = 3;

// Base letters of U+00C0..U+00FF (Latin-1 letters with accents); "_" where there is no plain letter.
constexpr char kLatin1Letters[] = "AAAAAAACEEEEIIIIDNOOOOO_OUUUUY_SAAAAAAACEEEEIIIIDNOOOOO_OUUUUY_Y";

bool is_d_character(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Maps UTF-16 text to d-characters, dropping spaces and dots; one "_" per code point that has no equivalent.
std::string to_d_characters(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == u' ' || unit == u'.') continue;
    // A surrogate pair is one code point and becomes a single "_". A lone surrogate falls through
    // to the last branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // one code point outside the Basic Multilingual Plane
      out += '_';
      continue;
    }
    // ASCII is upper-cased, and anything that is not a d-character becomes "_", so "my-file" gives
    // "MY_FILE".
    if (unit < 0x80) {
      char c = static_cast<char>(unit);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += is_d_character(c) ? c : '_';
    } else if (unit >= 0xC0 && unit <= 0xFF) {
      // unit - 0xC0 indexes the 64 letters of the table, one per code point up to U+00FF.
      out += kLatin1Letters[unit - 0xC0];
    } else {
      out += '_';
    }
  }
  return out;
}

// Twelve base-39 digits stay below 39^12 (about 8.1e18), which fits in 64 bits. Twelve also covers
// the longest candidate: 8 + "." + 3.
constexpr std::size_t kMaxPackedChars = 12;

// 1..38 for the characters of a key, 0 for any other.
std::uint64_t digit_of(char c) {
  // Digits start at 1, so different keys give different numbers, and 0 can mark an empty hash
  // slot. For example, "A" packs to 12 and "A1" to 12 * 39 + 3 = 471.
  if (c == '.') return 1;
  if (c >= '0' && c <= '9') return 2 + static_cast<std::uint64_t>(c - '0');
  if (c >= 'A' && c <= 'Z') return 12 + static_cast<std::uint64_t>(c - 'A');
  if (c == '_') return 38;
  return 0;
}

// The key as a base-39 number, or 0 when it cannot be packed (empty, too long, another character).
std::uint64_t pack(std::string_view key) {
  if (key.empty() || key.size() > kMaxPackedChars) return 0;
  std::uint64_t packed = 0;
  for (char c : key) {
    const std::uint64_t digit = digit_of(c);
    if (digit == 0) return 0;
    packed = packed * 39 + digit;
  }
  return packed;
}

// Fibonacci hashing: the multiply wraps modulo 2^64, and the mask requires a power-of-two slot
// count.
std::size_t slot_of(std::uint64_t packed, std::size_t slots) {
  return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

}  // namespace

// "report.final.pdf" splits at the last dot into "REPORTFI" and "PDF", giving "REPORTFI.PDF". For
// ".bashrc" the only dot leads the name, so the file gets "BASHRC.".
std::string short_name_candidate(const std::u16string& long_name, ShortNameKind kind) {
  std::u16string name_part = long_name;
  std::u16string extension_part;
  if (kind == ShortNameKind::File) {
    // The extension follows the last dot, unless that dot only leads the name (".bashrc").
    const std::size_t first_other = long_name.find_first_not_of(u'.');
    const std::size_t last_dot = long_name.rfind(u'.');
    if (last_dot != std::u16string::npos && first_other != std::u16string::npos && last_dot > first_other) {
      name_part = long_name.substr(0, last_dot);
      extension_part = long_name.substr(last_dot + 1);
    }
  }
  std::string name = to_d_characters(name_part);
  std::string extension = to_d_characters(extension_part);
  if (name.empty()) name = "_";
  if (name.size() > kNameChars) name.resize(kNameChars);
  if (extension.size() > kExtensionChars) extension.resize(kExtensionChars);
  if (kind == ShortNameKind::Directory) return name;
  return name + "." + extension;
}

// A trailing dot is dropped, so the file "NAME." and the directory "NAME" share the key "NAME" and
// collide.
std::string ShortNameTable::key_of(const std::string& identifier) {
  if (!identifier.empty() && identifier.back() == '.') return identifier.substr(0, identifier.size() - 1);
  return identifier;
}

bool ShortNameTable::contains(const std::string& identifier) const {
  const std::string key = key_of(identifier);
  const std::uint64_t packed = pack(key);
  if (packed == 0) return other_.count(key) != 0;
  if (packed_.empty()) return false;
  // Linear probing stops at the key or at an empty slot. Because the load never exceeds half, an
  // empty slot always exists and the loop ends.
  for (std::size_t i = slot_of(packed, packed_.size());; i = (i + 1) & (packed_.size() - 1)) {
    if (packed_[i] == packed) return true;
    if (packed_[i] == 0) return false;
  }
}

bool ShortNameTable::insert(const std::string& key) {
  const std::uint64_t packed = pack(key);
  if (packed == 0) return other_.insert(key).second;
  // The table grows before the load would pass half, starting at 16 slots and doubling. With 16
  // slots, the 9th packed key triggers the growth to 32. The check runs before the duplicate test.
  if (2 * (packed_count_ + 1) > packed_.size()) {
    std::vector<std::uint64_t> old(packed_.empty() ? 16 : 2 * packed_.size(), 0);
    old.swap(packed_);
    // Every packed value is rehashed into the new, larger vector, since slot_of depends on the
    // slot count.
    for (std::uint64_t item : old) {
      if (item == 0) continue;
      std::size_t i = slot_of(item, packed_.size());
      while (packed_[i] != 0) i = (i + 1) & (packed_.size() - 1);
      packed_[i] = item;
    }
  }
  std::size_t i = slot_of(packed, packed_.size());
  for (; packed_[i] != 0; i = (i + 1) & (packed_.size() - 1)) {
    if (packed_[i] == packed) return false;
  }
  packed_[i] = packed;
  ++packed_count_;
  return true;
}

// When "REPORT.TXT" is taken, this tries "REPORT_1.TXT", then "REPORT_2.TXT", and so on. The name
// part is cut to make room, so "LONGNAME" with "_12" becomes "LONGN_12". next_suffix_ is keyed by
// the first candidate's key, so later collisions skip numbers already tried.
std::string ShortNameTable::assign(const std::u16string& seed, ShortNameKind kind) {
  const std::string candidate = short_name_candidate(seed, kind);
  const std::string key = key_of(candidate);
  if (insert(key)) return candidate;

  const std::size_t dot = candidate.find('.');
  const std::string name = dot == std::string::npos ? candidate : candidate.substr(0, dot);
  // A directory candidate has no dot, so its tail is empty. A file without an extension keeps a
  // lone ".".
  const std::string tail = dot == std::string::npos ? std::string() : candidate.substr(dot);  // ".EXT" or "."
  std::uint32_t& next = next_suffix_[key];
  if (next == 0) next = 1;
  for (;; ++next) {
    const std::string suffix = "_" + std::to_string(next);
    const std::string numbered = name.substr(0, kNameChars - suffix.size()) + suffix + tail;
    if (insert(key_of(numbered))) {
      ++next;
      return numbered;
    }
  }
}

void ShortNameTable::clear() {
  packed_.clear();
  packed_count_ = 0;
  other_.clear();
  next_suffix_.clear();
}

}  // namespace sorvin::burner
