/*
 * Converts between UTF-8 and UTF-16 and folds case for name comparison. Decoding and encoding of
 * code points go through the platform helpers, and surrogate pairs are formed and joined here.
 * fold_case lowers ASCII directly and other units through a C.UTF-8 locale that is created once
 * and shared.
 */
#include "burner/engine/utf16_text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "platform/text/encoding.h"

namespace sorvin::burner {
namespace {

locale_t utf8_ctype() {
  // Created once, under thread-safe static initialisation. When C.UTF-8 is unavailable it is null,
  // and fold_case then lowers only ASCII.
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

}  // namespace

std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool valid = true;
    std::size_t next = i;
    char32_t cp = next_utf8_code_point(text, next, valid);
    if (!valid) cp = static_cast<unsigned char>(text[i]);  // not UTF-8: the byte as a Latin-1 character
    // Above the BMP a pair is written: U+1F600 leaves 0xF600, giving 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = next;
  }
  return out;
}

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate joins only a directly following low surrogate; any other surrogate becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::u16string fold_case(const std::u16string& text) {
  std::u16string out = text;
  const locale_t locale = utf8_ctype();
  for (char16_t& unit : out) {
    // ASCII is lowered without the locale, so it folds the same everywhere.
    if (unit < 0x80) {
      if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    } else if (locale != static_cast<locale_t>(0) && (unit < 0xD800 || unit > 0xDFFF)) {
      const wint_t lower = towlower_l(static_cast<wint_t>(unit), locale);
      if (lower < 0x10000) unit = static_cast<char16_t>(lower);
    }
  }
  return out;
}

}  // namespace sorvin::burner
