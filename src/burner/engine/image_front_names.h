#pragma once
// image_front_names.h: fitting long names into the identifier fields of Joliet (110 UTF-16 units per record),
// UDF (255 bytes of compressed unicode) and ISO 9660:1999 (207 bytes), keeping them unique in a directory.
//
// Pure functions. Any thread. Never fails.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvin::burner {

// Joliet identifiers: a directory record's length is one byte, so 34 + 2 * units <= 255.
inline constexpr std::size_t kMaxJolietUnits = 110;
// ISO 9660:1999 identifiers (ISO 9660:1999 7.5.1).
inline constexpr std::size_t kMaxIso1999Bytes = 207;

// Whether a name fits its field as it stands.
using NameFits = std::function<bool(std::u16string_view)>;

// Characters a name field cannot hold, replaced (e.g. by "_"); the identity when empty.
using NameMap = std::function<std::u16string(std::u16string_view)>;

// A name of a directory's list that had to change to fit its field: its index in the list and the new name.
struct FittedName {
  std::size_t index;
  std::u16string name;
};

// Names of one directory, in order: each mapped by `map`, then, when `fits` does not accept it, cut at a
// whole character in its middle: its extension (its last ".xxx" of at most 16 units) and the end of its stem
// (from a separator among its last 16 units, else its last 8: " - 01" of "Album Name - 01") stay. A changed
// name that then equals another name of the list (ASCII case ignored) gets "~N" before its extension. Answers
// only the names that changed, in index order; the others stay as they are.
std::vector<FittedName> fit_unique_names(const std::vector<std::u16string_view>& names, const NameFits& fits,
                                         const NameMap& map = {});

// Joliet identifiers are UCS-2 (no surrogate pairs; readers such as libcdio reject them) without control
// characters and without * / : ; ? \ : those characters, and characters outside the Basic Multilingual Plane,
// become "_".
std::u16string joliet_characters(std::u16string_view name);

// UDF 1.50 names are OSTA CS0, 16-bit Unicode without surrogate pairs (libcdio fails on them): characters
// outside the Basic Multilingual Plane become "_".
std::u16string ucs2_characters(std::u16string_view name);

bool fits_joliet(std::u16string_view name);
bool fits_udf(std::u16string_view name);
bool fits_iso1999(std::u16string_view name);

// UTF-8 form of UTF-16 text (unpaired surrogates become U+FFFD).
std::string utf8_of_utf16(std::u16string_view text);

}  // namespace sorvin::burner
