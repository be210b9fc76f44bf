#pragma once
// short_names.h: ISO 9660 identifiers for layout entries (Linux has no 8.3 alternate names to take them from).
//
// Every entry gets an identifier of d-characters (A-Z, 0-9, "_"; ECMA-119 7.4.1) that is unique in its
// directory: files "NAME.EXT" (name 1-8, extension 0-3 characters; "NAME." when there is none), directories
// "NAME" (1-8 characters). A file "A.TXT" and a directory "A.TXT" cannot both exist (directories have no dot),
// and a file "README." and a directory "README" count as the same name, since readers strip the dot.
// Pure functions and a per-directory table; no locks (the tree is built on one thread). Never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvin::burner {

enum class ShortNameKind { File, Directory };

// The identifier a name maps to before uniqueness is enforced: upper-cased, accents dropped from Latin letters,
// spaces and extra dots removed, other characters "_"; name cut to 8, extension to 3. A file without extension
// ends in ".". Never empty ("_" stands for a name with nothing left).
std::string short_name_candidate(const std::u16string& long_name, ShortNameKind kind);

// The identifiers already given in one directory.
class ShortNameTable {
 public:
  // A unique identifier for `seed` (a long name, or a short name the caller wants): the candidate itself when
  // free, else its name part ends in "_N" (N = 1, 2, ...; the name part cut to keep 8 characters).
  // Amortised constant time: each candidate remembers the next N to try.
  std::string assign(const std::u16string& seed, ShortNameKind kind);

  // Whether an identifier (in the form assign answers) is taken.
  bool contains(const std::string& identifier) const;

  void clear();

 private:
  static std::string key_of(const std::string& identifier);  // "README." and "README" share a key
  bool insert(const std::string& key);                     // false when taken

  // The keys given, each packed into one number: a key has at most 12 characters of A-Z, 0-9, "_" and "."
  // (8, ".", 3), and 39^12 < 2^64 (0 stands for "no character"), so the table holds 8 bytes a key in open
  // addressing instead of a string node. A key that does not pack (none does) goes to other_.
  std::vector<std::uint64_t> packed_;  // slots, 0 = free; the size is 0 or a power of two
  std::size_t packed_count_ = 0;
  std::unordered_set<std::string> other_;
  std::unordered_map<std::string, std::uint32_t> next_suffix_;  // only names whose candidate was taken
};

}  // namespace sorvin::burner
