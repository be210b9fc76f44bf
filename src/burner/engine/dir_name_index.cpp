/*
 * Keeps two hash tables of borrowed entry pointers for one directory, one keyed by each entry's
 * long name as given and one by its case-folded long name. Both use open addressing with linear
 * probing over a power-of-two slot vector that add keeps at most half full, so every probe loop
 * meets a null slot and ends. The folded table holds only the first entry added for each folded
 * name.
 */
#include "burner/engine/dir_name_index.h"

#include <functional>
#include <string>

#include "burner/engine/disc_tree.h"
#include "burner/engine/utf16_text.h"

namespace sorvin::burner {
namespace {

std::size_t hash_of(std::u16string_view name) { return std::hash<std::u16string_view>{}(name); }

// Masking picks the slot only because the size is a power of two: a hash of 13 in 8 slots starts
// at 13 & 7 = 5.
std::size_t start_of(std::size_t hash, std::size_t slots) { return hash & (slots - 1); }

}  // namespace

TFileEntry* DirNameIndex::find(std::u16string_view name) const {
  if (exact_.slots.empty()) return nullptr;
  const std::size_t mask = exact_.slots.size() - 1;
  // The probe wraps through the mask and stops at the first null slot, which always exists because
  // at most half the slots are used.
  for (std::size_t i = start_of(hash_of(name), exact_.slots.size());; i = (i + 1) & mask) {
    TFileEntry* entry = exact_.slots[i];
    if (entry == nullptr || entry->LongName == name) return entry;
  }
}

TFileEntry* DirNameIndex::find_folded(std::u16string_view name) const {
  if (folded_.slots.empty()) return nullptr;
  const std::u16string key = fold_case(std::u16string(name));
  const std::size_t mask = folded_.slots.size() - 1;
  for (std::size_t i = start_of(hash_of(key), folded_.slots.size());; i = (i + 1) & mask) {
    TFileEntry* entry = folded_.slots[i];
    if (entry == nullptr || fold_case(entry->LongName) == key) return entry;
  }
}

void DirNameIndex::grow(Table& table, bool folded) {
  // The new size is 8 for an empty table, else double; the swap leaves the old entries in `old`
  // for reinsertion.
  std::vector<TFileEntry*> old(table.slots.empty() ? 8 : 2 * table.slots.size(), nullptr);
  old.swap(table.slots);
  const std::size_t mask = table.slots.size() - 1;
  for (TFileEntry* entry : old) {
    if (entry == nullptr) continue;
    // Each entry must be rehashed by the same key its table uses, or later look-ups would start
    // probing at the wrong slot.
    const std::size_t hash = folded ? hash_of(fold_case(entry->LongName)) : hash_of(entry->LongName);
    std::size_t i = start_of(hash, table.slots.size());
    while (table.slots[i] != nullptr) i = (i + 1) & mask;
    table.slots[i] = entry;
  }
}

void DirNameIndex::add(TFileEntry* entry) {
  // Grows before the insert would pass half full: with 4 entries in 8 slots, 2 * 5 = 10 > 8 gives
  // 16 slots.
  if (2 * (exact_.count + 1) > exact_.slots.size()) grow(exact_, false);
  std::size_t i = start_of(hash_of(entry->LongName), exact_.slots.size());
  while (exact_.slots[i] != nullptr) i = (i + 1) & (exact_.slots.size() - 1);
  exact_.slots[i] = entry;
  ++exact_.count;

  // A later name that folds to the same key stays out of the folded table.
  if (find_folded(entry->LongName) != nullptr) return;  // the first entry of a folded name keeps its place
  if (2 * (folded_.count + 1) > folded_.slots.size()) grow(folded_, true);
  i = start_of(hash_of(fold_case(entry->LongName)), folded_.slots.size());
  while (folded_.slots[i] != nullptr) i = (i + 1) & (folded_.slots.size() - 1);
  folded_.slots[i] = entry;
  ++folded_.count;
}

}  // namespace sorvin::burner
