#include "burner/engine/image_front_names.h"

#include <algorithm>
#include <unordered_set>

#include "burner/engine/udf_descriptors.h"
#include "burner/engine/udf_strings.h"
#include "platform/text/encoding.h"

namespace sorvin::burner {
namespace {

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::u16string folded(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& unit : out) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return out;
}

// Characters Joliet names may not hold (Joliet, section 3.4): readers can neither show nor open them.
bool is_joliet_forbidden(char16_t unit) {
  return unit == u'*' || unit == u'/' || unit == u':' || unit == u';' || unit == u'?' || unit == u'\\';
}

// Drops whole characters from the end of `text` until it fits (or nothing is left).
std::u16string cut_to_fit(std::u16string text, const NameFits& fits) {
  while (!text.empty() && !fits(text)) {
    text.pop_back();
    if (!text.empty() && is_high_surrogate(text.back())) text.pop_back();
  }
  return text;
}

// `head` + `tail`, with whole characters dropped from the end of `head` until it fits (the tail alone when
// nothing of the head fits; cut itself when even that is too long).
std::u16string cut_before(std::u16string_view head_text, std::u16string_view tail, const NameFits& fits) {
  std::u16string head(head_text);
  while (!head.empty() && !fits(head + std::u16string(tail))) {
    head.pop_back();
    if (!head.empty() && is_high_surrogate(head.back())) head.pop_back();
  }
  const std::u16string joined = head + std::u16string(tail);
  return fits(joined) ? joined : cut_to_fit(joined, fits);
}

// The end of a stem kept when the name is cut: from the first separator among its last 16 units (so that
// "Album Name - 01" keeps " - 01", the part that tells tracks apart), else its last 8 units; whole
// characters only, and never more than half the stem.
std::u16string_view kept_stem_end(std::u16string_view stem) {
  const std::size_t window = std::min<std::size_t>(16, stem.size() / 2);
  std::size_t from = stem.size() - window;
  const std::size_t separator = stem.substr(from).find_first_of(u" -_.(");
  from = separator != std::u16string_view::npos ? from + separator : stem.size() - std::min<std::size_t>(8, window);
  if (from < stem.size() && is_low_surrogate(stem[from])) ++from;
  return stem.substr(from);
}

// The extension kept when a name is cut: its last ".xxx" of at most 16 units.
std::u16string_view extension_of(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos || dot == 0 || name.size() - dot > 16) return {};
  return name.substr(dot);
}

}  // namespace

std::vector<FittedName> fit_unique_names(const std::vector<std::u16string_view>& names, const NameFits& fits,
                                         const NameMap& map) {
  std::vector<FittedName> out;  // first the mapped names that do not fit as they stand
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::u16string mapped = map ? map(names[i]) : std::u16string();
    const std::u16string_view as_mapped = map ? std::u16string_view(mapped) : names[i];
    if (as_mapped != names[i] || !fits(as_mapped)) out.push_back({i, map ? std::move(mapped) : std::u16string(names[i])});
  }
  if (out.empty()) return out;
  std::unordered_set<std::u16string> taken;
  std::size_t next_changed = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (next_changed < out.size() && out[next_changed].index == i) {
      ++next_changed;
      continue;
    }
    taken.insert(folded(names[i]));
  }
  for (FittedName& changed : out) {
    const std::u16string name = std::move(changed.name);
    const std::u16string_view extension = extension_of(name);
    const std::u16string_view stem = std::u16string_view(name).substr(0, name.size() - extension.size());
    // A name that is too long loses characters from its middle: its end (a track number, say) and its
    // extension, which says what the file is, stay.
    const std::u16string_view stem_end = kept_stem_end(stem);
    const std::u16string kept_end = std::u16string(stem_end) + std::u16string(extension);
    std::u16string candidate =
        fits(name) ? name : cut_before(stem.substr(0, stem.size() - stem_end.size()), kept_end, fits);
    for (unsigned n = 1; candidate.empty() || taken.count(folded(candidate)) != 0; ++n) {
      const std::string number = std::to_string(n);
      const std::u16string tail = u"~" + std::u16string(number.begin(), number.end()) + std::u16string(extension);
      candidate = cut_before(stem, tail, fits);
    }
    taken.insert(folded(candidate));
    changed.name = std::move(candidate);
  }
  return out;
}

std::u16string joliet_characters(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (is_high_surrogate(unit) && i + 1 < name.size() && is_low_surrogate(name[i + 1])) ++i;
    out += (unit < 0x20 || is_high_surrogate(unit) || is_low_surrogate(unit) || is_joliet_forbidden(unit)) ? u'_'
                                                                                                          : unit;
  }
  return out;
}

bool fits_joliet(std::u16string_view name) { return name.size() <= kMaxJolietUnits; }

bool fits_udf(std::u16string_view name) {
  const std::size_t unit_bytes = compression_id(name, 255) == 8 ? 1 : 2;
  return 1 + name.size() * unit_bytes <= 255;
}

std::u16string ucs2_characters(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    if (is_high_surrogate(unit) && i + 1 < name.size() && is_low_surrogate(name[i + 1])) ++i;
    out += (is_high_surrogate(unit) || is_low_surrogate(unit)) ? u'_' : unit;
  }
  return out;
}

bool fits_iso1999(std::u16string_view name) { return utf8_of_utf16(name).size() <= kMaxIso1999Bytes; }

std::string utf8_of_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      cp = 0x10000 + ((static_cast<char32_t>(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace sorvin::burner
