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
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // one code point outside the Basic Multilingual Plane
      out += '_';
      continue;
    }
    if (unit < 0x80) {
      char c = static_cast<char>(unit);
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += is_d_character(c) ? c : '_';
    } else if (unit >= 0xC0 && unit <= 0xFF) {
      out += kLatin1Letters[unit - 0xC0];
    } else {
      out += '_';
    }
  }
  return out;
}

}  // namespace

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

std::string ShortNameTable::key_of(const std::string& identifier) {
  if (!identifier.empty() && identifier.back() == '.') return identifier.substr(0, identifier.size() - 1);
  return identifier;
}

bool ShortNameTable::contains(const std::string& identifier) const { return used_.count(key_of(identifier)) != 0; }

std::string ShortNameTable::assign(const std::u16string& seed, ShortNameKind kind) {
  const std::string candidate = short_name_candidate(seed, kind);
  const std::string key = key_of(candidate);
  if (used_.insert(key).second) return candidate;

  const std::size_t dot = candidate.find('.');
  const std::string name = dot == std::string::npos ? candidate : candidate.substr(0, dot);
  const std::string tail = dot == std::string::npos ? std::string() : candidate.substr(dot);  // ".EXT" or "."
  std::uint32_t& next = next_suffix_[key];
  if (next == 0) next = 1;
  for (;; ++next) {
    const std::string suffix = "_" + std::to_string(next);
    const std::string numbered = name.substr(0, kNameChars - suffix.size()) + suffix + tail;
    if (used_.insert(key_of(numbered)).second) {
      ++next;
      return numbered;
    }
  }
}

void ShortNameTable::clear() {
  used_.clear();
  next_suffix_.clear();
}

}  // namespace sorvin::burner
