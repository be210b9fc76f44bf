/*
 * Each container's ids are kept in one vector sorted by compare_ids, so lookups are binary
 * searches that ignore ASCII case, and ids enter only through AddId at their sorted place. Values
 * change only through SetValue, which maintains the Empty and Changed flags, and the getters
 * convert by kind. The file entry points check for a file, wrap descriptors in an FdTagStream, and
 * call the virtual presents_in, read_from and write_to, which report true in the base.
 */
#include "audio/tags/audio_tags.h"

#include <algorithm>
#include <utility>

#include "audio/tags/detail/tag_text.h"
#include "platform/text/number_text.h"

namespace sorvin {

using tags_detail::compare_ids;

// lower_bound finds the first entry not below id, and it counts only when equal ignoring case:
// "ARTIST" finds "Artist".
const TAudioTags::Entry* TAudioTags::find(const std::string& id) const {
  const auto it = std::lower_bound(FValues.begin(), FValues.end(), id,
                                   [](const Entry& e, const std::string& key) { return compare_ids(e.id, key) < 0; });
  return it != FValues.end() && compare_ids(it->id, id) == 0 ? &*it : nullptr;
}

TAudioTags::Entry* TAudioTags::find(const std::string& id) {
  return const_cast<Entry*>(std::as_const(*this).find(id));
}

void TAudioTags::AddId(const std::string& Id, const TagValue& Default) {
  // Rejects an id that differs from an existing one only in case.
  if (Id.empty() || find(Id) != nullptr) return;
  const auto it = std::lower_bound(FValues.begin(), FValues.end(), Id,
                                   [](const Entry& e, const std::string& key) { return compare_ids(e.id, key) < 0; });
  FValues.insert(it, Entry{Id, TTagValueInfo{Default}});
}

TagValue TAudioTags::GetValue(const std::string& Id) const {
  const Entry* e = find(Id);
  return e ? e->info.Value : TagValue{};
}

void TAudioTags::SetValue(const std::string& Id, const TagValue& Value) {
  Entry* e = find(Id);
  // An equal value leaves both flags alone, so Changed marks only real changes.
  if (e == nullptr || e->info.Value.same_as(Value)) return;
  e->info.Value = Value;
  FEmpty = false;
  FChanged = true;
}

std::int64_t TAudioTags::GetAsInteger(const std::string& Id) const {
  const TagValue v = GetValue(Id);
  switch (v.kind()) {
    case TagValueKind::Integer:
      return v.integer();
    case TagValueKind::Text8:
    case TagValueKind::WideText: {
      std::int64_t parsed = 0;
      return TryStrToInt64(v.text(), parsed) ? parsed : 0;
    }
    // Null and every other kind, Unicode text included, give 0.
    default:
      return 0;
  }
}

std::string TAudioTags::GetAsString(const std::string& Id) const {
  const TagValue v = GetValue(Id);
  switch (v.kind()) {
    case TagValueKind::Integer:
      return std::to_string(v.integer());
    case TagValueKind::Text8:
    case TagValueKind::WideText:
      return v.text();
    default:
      return {};
  }
}

std::string TAudioTags::GetAsWideString(const std::string& Id) const {
  const TagValue v = GetValue(Id);
  if (v.is_integer()) return std::to_string(v.integer());
  return v.text();
}

std::string TAudioTags::GetId(int Index) const {
  if (Index < 0 || Index >= IdCount()) return {};
  return FValues[static_cast<std::size_t>(Index)].id;
}

// Ids stay; only values are nulled.
void TAudioTags::Clear() {
  for (Entry& e : FValues) e.info.Value = TagValue{};
  FEmpty = true;
  FChanged = true;
}

void TAudioTags::Assign(const TAudioTags& Source) {
  // Without this guard Clear would wipe the source before it is copied.
  if (&Source == this) return;
  Clear();
  // SetValue drops ids this container lacks; after Clear, each non-null source value counts as a
  // change.
  for (const Entry& e : Source.FValues) SetValue(e.id, e.info.Value);
}

bool TAudioTags::SetTagText(const std::string& Id, const std::string& Text) {
  if (!HasId(Id)) return false;
  SetValue(Id, TagValue::WideText(Text));
  return true;
}

bool TAudioTags::Presents(TagStream* InFile) { return InFile != nullptr && presents_in(*InFile); }

bool TAudioTags::ReadFromFile(TagStream* InFile) {
  if (InFile == nullptr) return false;
  // Clears first, so a failed read leaves an empty container rather than old values.
  Clear();
  return read_from(*InFile);
}

bool TAudioTags::WriteToFile(TagStream* OutFile, bool Unicode) {
  return OutFile != nullptr && write_to(*OutFile, Unicode);
}

bool TAudioTags::Presents(int InFile) {
  FdTagStream stream(InFile);
  // A negative descriptor is passed on as a null stream, so the call reports false.
  return Presents(InFile < 0 ? nullptr : &stream);
}

bool TAudioTags::ReadFromFile(int InFile) {
  FdTagStream stream(InFile);
  return ReadFromFile(InFile < 0 ? nullptr : &stream);
}

bool TAudioTags::WriteToFile(int OutFile, bool Unicode) {
  FdTagStream stream(OutFile);
  return WriteToFile(OutFile < 0 ? nullptr : &stream, Unicode);
}

// Base defaults: with a file present, every step reports success.
bool TAudioTags::presents_in(TagStream&) { return true; }
bool TAudioTags::read_from(TagStream&) { return true; }
bool TAudioTags::write_to(TagStream&, bool) { return true; }

}  // namespace sorvin
