/*
 * Implements the collection's list operations on the owning component's change lock, the same lock
 * item setters take. Item edits and list edits are therefore serialised together, and OnChanged
 * always runs with that lock held.
 */
#include "platform/pack/lock_component.h"

#include <stdexcept>

namespace sorvin {

std::size_t TLockCollectionItem::Index() const { return FCollection->IndexOf(*this); }

std::unique_lock<std::recursive_mutex> TLockCollectionItem::WriteLock() const {
  return FCollection->Owner().WriteLock();
}

std::size_t TLockCollection::Count() const {
  auto lock = FOwner.ReadLock();
  return FItems.size();
}

TLockCollectionItem& TLockCollection::Item(std::size_t index) const {
  auto lock = FOwner.ReadLock();
  if (index >= FItems.size()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *FItems[index];
}

TLockCollectionItem& TLockCollection::Add() {
  auto lock = FOwner.WriteLock();
  FItems.push_back(CreateItem());
  TLockCollectionItem& item = *FItems.back();
  // NewItemCreated runs before the OnChanged reaction, so the owner's reaction already sees the
  // item set up.
  NewItemCreated(item);
  ItemChanged(item);
  return item;
}

void TLockCollection::Delete(std::size_t index) {
  auto lock = FOwner.WriteLock();
  if (index >= FItems.size()) throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  // The item is moved out before erase and is destroyed when this scope ends, still under the
  // lock, after the vector no longer holds it.
  auto item = std::move(FItems[index]);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  if (OnChanged) OnChanged();
}

void TLockCollection::Clear() {
  auto lock = FOwner.WriteLock();
  FItems.clear();
  if (OnChanged) OnChanged();
}

void TLockCollection::Assign(const TLockCollection& source) {
  if (&source == this) return;
  auto lock = FOwner.WriteLock();
  // When both collections share one owner, this takes the same re-entrant mutex a second time,
  // which is allowed.
  auto source_lock = source.FOwner.ReadLock();
  FItems.clear();
  for (const auto& item : source.FItems) {
    FItems.push_back(CreateItem());
    // Items are copied through their virtual Assign. OnChanged fires once after the whole list is
    // rebuilt, not once per item.
    FItems.back()->Assign(*item);
  }
  if (OnChanged) OnChanged();
}

void TLockCollection::ItemChanged(TLockCollectionItem& item) {
  (void)item;
  // The item is unused: every item change gives the owner the same reaction.
  if (OnChanged) OnChanged();
}

std::size_t TLockCollection::IndexOf(const TLockCollectionItem& item) const {
  auto lock = FOwner.ReadLock();
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &item) return i;
  // Not found returns the largest size_t, which is never a valid index.
  return static_cast<std::size_t>(-1);
}

}  // namespace sorvin
