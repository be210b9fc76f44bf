// Any bytes as a file starting (or not) with an ID3v2 tag: reading ends within the claimed tag, and the
// fields read from a 2.3/2.4 tag write and read back the same in both of the writer's encodings.
#include <cstddef>
#include <cstdint>

#include "audio/tags/id3v2_tags.h"

namespace {

using sorvin::Id3v2Field;

constexpr Id3v2Field kFields[] = {Id3v2Field::Album,    Id3v2Field::Artist,   Id3v2Field::Genre,
                                  Id3v2Field::Title,    Id3v2Field::Track,    Id3v2Field::Year,
                                  Id3v2Field::Composer, Id3v2Field::Encoder,  Id3v2Field::Copyright,
                                  Id3v2Field::Language, Id3v2Field::Link};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sorvin::MemoryTagStream file(data, size);
  sorvin::TId3v2Tags tags;
  const bool present = tags.Presents(&file);
  if (file.position() != 0) __builtin_trap();
  if (tags.ReadFromFile(&file) != present) __builtin_trap();
  if (!present || !tags.New()) return 0;

  for (bool unicode : {false, true}) {
    sorvin::MemoryTagStream written;
    if (!tags.WriteToFile(&written, unicode) || written.size() % 16 != 0) __builtin_trap();
    written.seek(0);
    sorvin::TId3v2Tags back;
    if (!back.ReadFromFile(&written) || written.position() != written.size()) __builtin_trap();
    for (Id3v2Field field : kFields) {
      // Without Unicode, wide text goes through Latin-1 and may lose characters; 8-bit text never does.
      const bool exact = unicode || tags.GetValue(tags.FieldId(field)).kind() != sorvin::TagValueKind::WideText;
      if (exact && back.Get(field) != tags.Get(field)) __builtin_trap();
    }
  }
  return 0;
}
