// lock_component.h: the change lock every pack component and every signal-chain component is built on,
// and the lockable collections (equaliser bands, mixer channels, comment items).
//
// Usage:
//   class TMyFilter : public TLockComponent {
//     void Gain(double v) { Change(FGain, v, [this] { Recalc(); }); }  // reacts only when v differs
//   };
// The change lock is re-entrant (a reaction may call other setters); WriteLock()/ReadLock() hand out a
// guard on it. A collection item reaches its owner's lock through its collection; an item's setter runs
// the collection's ItemChanged(item) under that lock, which the owner turns into its reaction.
// Any thread may call a setter; the lock makes the store and the reaction one step. Nothing here throws
// except an index outside the collection (std::out_of_range).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvin {

class TLockComponent {
 public:
  TLockComponent() = default;
  virtual ~TLockComponent() = default;
  TLockComponent(const TLockComponent&) = delete;
  TLockComponent& operator=(const TLockComponent&) = delete;

  // The component's name, used in texts and by the chains' wiring (empty by default).
  const std::string& Name() const { return FName; }
  void Name(const std::string& name) { FName = name; }

  std::unique_lock<std::recursive_mutex> WriteLock() const { return std::unique_lock(FLock); }
  // Reads take the same lock: a read never sees half of a change.
  std::unique_lock<std::recursive_mutex> ReadLock() const { return std::unique_lock(FLock); }
  std::recursive_mutex& ChangeMutex() const { return FLock; }

  // Under the write lock: when value differs from field, stores it and runs reaction; returns whether
  // it changed. An equal value does nothing.
  template <class T, class Reaction>
  bool Change(T& field, const T& value, Reaction&& reaction) {
    auto lock = WriteLock();
    if (field == value) return false;
    field = value;
    reaction();
    return true;
  }
  template <class T>
  bool Change(T& field, const T& value) {
    return Change(field, value, [] {});
  }
  template <class T>
  T Read(const T& field) const {
    auto lock = ReadLock();
    return field;
  }

 private:
  mutable std::recursive_mutex FLock;
  std::string FName;
};

class TLockCollection;

class TLockCollectionItem {
 public:
  explicit TLockCollectionItem(TLockCollection& collection) : FCollection(&collection) {}
  virtual ~TLockCollectionItem() = default;
  TLockCollectionItem(const TLockCollectionItem&) = delete;
  TLockCollectionItem& operator=(const TLockCollectionItem&) = delete;

  TLockCollection& Collection() const { return *FCollection; }
  // Position in the collection.
  std::size_t Index() const;
  // Copies the values of another item of the same kind (used when a collection is written as a whole).
  virtual void Assign(const TLockCollectionItem& source) = 0;
  virtual std::string DisplayName() const { return {}; }

 protected:
  // The same as TLockComponent::Change, under the owner's lock; the reaction is the collection's
  // ItemChanged(*this).
  template <class T>
  bool Change(T& field, const T& value);
  std::unique_lock<std::recursive_mutex> WriteLock() const;

 private:
  TLockCollection* FCollection;
};

class TLockCollection {
 public:
  // owner lends its change lock; it outlives the collection.
  explicit TLockCollection(TLockComponent& owner) : FOwner(owner) {}
  virtual ~TLockCollection() = default;
  TLockCollection(const TLockCollection&) = delete;
  TLockCollection& operator=(const TLockCollection&) = delete;

  TLockComponent& Owner() const { return FOwner; }
  std::size_t Count() const;
  TLockCollectionItem& Item(std::size_t index) const;
  // Appends a new item (CreateItem), then NewItemCreated; returns it.
  TLockCollectionItem& Add();
  void Delete(std::size_t index);
  void Clear();
  // Writing the collection as a whole: the items become copies of source's items (same kind).
  void Assign(const TLockCollection& source);

  // The owner's reaction, run under the owner's lock when an item's value changed and when items were
  // added, deleted, cleared or assigned.
  std::function<void()> OnChanged;
  void ItemChanged(TLockCollectionItem& item);

 protected:
  virtual std::unique_ptr<TLockCollectionItem> CreateItem() = 0;
  virtual void NewItemCreated(TLockCollectionItem& item) { (void)item; }
  std::size_t IndexOf(const TLockCollectionItem& item) const;
  friend class TLockCollectionItem;

 private:
  TLockComponent& FOwner;
  std::vector<std::unique_ptr<TLockCollectionItem>> FItems;  // guarded by the owner's lock
};

// A collection of one item kind: Items(i) returns the typed item.
template <class ItemType>
class TTypedLockCollection : public TLockCollection {
 public:
  using TLockCollection::TLockCollection;
  ItemType& Items(std::size_t index) const { return static_cast<ItemType&>(TLockCollection::Item(index)); }
  ItemType& AddItem() { return static_cast<ItemType&>(Add()); }

 protected:
  std::unique_ptr<TLockCollectionItem> CreateItem() override { return std::make_unique<ItemType>(*this); }
};

template <class T>
bool TLockCollectionItem::Change(T& field, const T& value) {
  auto lock = WriteLock();
  if (field == value) return false;
  field = value;
  FCollection->ItemChanged(*this);
  return true;
}

}  // namespace sorvin
