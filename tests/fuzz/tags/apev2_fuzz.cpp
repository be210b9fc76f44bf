// Any bytes as a file ending (or not) in an APEv2 tag: reading stays within the tag, and the items read
// write and read back the same.
#include <cstddef>
#include <cstdint>

#include "audio/tags/apev2_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sorvin::MemoryTagStream file(data, size);
  sorvin::TAPEv2Tags tags;
  sorvin::ReadApe2Tags(file, tags);
  if (file.position() > file.size()) __builtin_trap();

  sorvin::MemoryTagStream written;
  if (!sorvin::WriteApe2Tags(written, tags)) __builtin_trap();
  sorvin::TAPEv2Tags back;
  sorvin::ReadApe2Tags(written, back);
  if (back.Artist() != tags.Artist() || back.Album() != tags.Album() || back.Title() != tags.Title() ||
      back.Genre() != tags.Genre() || back.Year() != tags.Year() || back.Track() != tags.Track() ||
      back.Copyright() != tags.Copyright())
    __builtin_trap();
  return 0;
}
