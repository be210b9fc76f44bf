#pragma once
// dir_name_index.h: the look-up aids of one layout directory: its entries by long name as it stands (names
// that differ only in case are different entries, as on Linux), and the first entry of each case-folded
// name (for look-ups that ignore case). Two open-addressing tables of borrowed entry pointers: the names stay
// in the entries, so an entry costs two table slots rather than two copies of its name.
// One thread at a time (the tree is built on one). Never fails (apart from allocation).

#include <cstddef>
#include <string_view>
#include <vector>

namespace sorvin::burner {

struct TFileEntry;

class DirNameIndex {
 public:
  // The entry named exactly `name`, or null.
  TFileEntry* find(std::u16string_view name) const;
  // The first entry added whose name equals `name` with case ignored, or null.
  TFileEntry* find_folded(std::u16string_view name) const;
  // Adds an entry (its LongName set, and not yet in the index under that exact name).
  void add(TFileEntry* entry);

 private:
  // slots_ of a table: null = free; the size is 0 or a power of two, at most half of it in use.
  struct Table {
    std::vector<TFileEntry*> slots;
    std::size_t count = 0;
  };
  static void grow(Table& table, bool folded);

  Table exact_;
  Table folded_;
};

}  // namespace sorvin::burner
