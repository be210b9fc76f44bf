// audio_tags.h: TAudioTags, the base of every tag container: a dictionary of values keyed by id text.
// The set of ids is fixed by each class's constructor; ids compare ignoring ASCII case and are kept
// sorted. Ids are 8-bit text; values are TagValue (texts UTF-8 in memory).
//
// Ownership: a container owns its values; the component that owns a container (a tagged reader or writer)
// keeps it for its whole life. Containers have no locks: one thread at a time (the owner's open lock or
// its worker while it runs).
// Failure: nothing here raises on bad file contents or failing file calls: reads and writes return false.
//
// File arguments are either a TagStream or an open POSIX descriptor (the platform's file handle; borrowed;
// -1, or a null stream, means no file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/tags/tag_stream.h"
#include "audio/tags/tag_value.h"

namespace sorvin {

// The value an id carries.
struct TTagValueInfo {
  TagValue Value;
};

class TAudioTags {
 public:
  TAudioTags() = default;
  virtual ~TAudioTags() = default;
  TAudioTags(const TAudioTags&) = delete;
  TAudioTags& operator=(const TAudioTags&) = delete;

  // Null for an id the container does not hold.
  TagValue GetValue(const std::string& Id) const;
  // Ignored for an id the container does not hold. A value that differs from the stored one (see
  // TagValue::same_as) is stored and makes the container not Empty and Changed.
  void SetValue(const std::string& Id, const TagValue& Value);
  // Integers as they are; 8-bit or wide text parsed as an integer (0 when it does not parse); 0 for null,
  // Unicode text and unknown ids.
  std::int64_t GetAsInteger(const std::string& Id) const;
  // Integers as decimal text; 8-bit and wide text as they are; empty for null, Unicode text, unknown ids.
  std::string GetAsString(const std::string& Id) const;
  // Integers as decimal text; every text as it is; empty for null and unknown ids.
  std::string GetAsWideString(const std::string& Id) const;

  // Stores Text under Id in the kind this class's property for Id stores (8-bit or wide text; ID3v1's
  // year, track and genre as numbers, a genre also by its name). For callers that fill tags by field name
  // (command-line drivers). False when the container has no such id or the text does not fit the field.
  virtual bool SetTagText(const std::string& Id, const std::string& Text);
  bool HasId(const std::string& Id) const { return find(Id) != nullptr; }

  int IdCount() const { return static_cast<int>(FValues.size()); }
  // The id at Index in sorted order; empty for an index out of range.
  std::string GetId(int Index) const;

  // True at creation and after Clear, false once any value has changed.
  bool Empty() const { return FEmpty; }
  // Set by Clear and by every change of a value; never cleared.
  bool Changed() const { return FChanged; }
  // Every value becomes null; Empty and Changed become true.
  void Clear();

  // Clear, then every id of Source in sorted order is set to Source's value by id name (ignoring case);
  // ids this container does not hold are dropped. Values keep their kind.
  void Assign(const TAudioTags& Source);
  void AssignTo(TAudioTags& Dest) const { Dest.Assign(*this); }

  // Whether the format's tag is at the file (see each class). In the base: whether there is a file.
  bool Presents(TagStream* InFile);
  bool Presents(int InFile);
  // Clears the container and reads the format's tag; false when there is no file or no tag.
  bool ReadFromFile(TagStream* InFile);
  bool ReadFromFile(int InFile);
  // Writes the format's tag; Unicode asks the ID3v2 writer for UTF-8 frames. False when there is no file
  // or the write failed.
  bool WriteToFile(TagStream* OutFile, bool Unicode);
  bool WriteToFile(int OutFile, bool Unicode);

 protected:
  // Adds Id with its default value unless Id is empty or already present (constructors only).
  void AddId(const std::string& Id, const TagValue& Default);

  // The format's own steps, called with a file present (ReadFromFile has already cleared the container).
  virtual bool presents_in(TagStream& in_file);
  virtual bool read_from(TagStream& in_file);
  virtual bool write_to(TagStream& out_file, bool unicode);

 private:
  struct Entry {
    std::string id;
    TTagValueInfo info;
  };
  const Entry* find(const std::string& id) const;
  Entry* find(const std::string& id);

  std::vector<Entry> FValues;  // sorted by id, ignoring case
  bool FEmpty = true;
  bool FChanged = false;
};

}  // namespace sorvin
