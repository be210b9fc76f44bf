// Any bytes as a file ending (or not) in an ID3v1 record: reading never fails badly, and what was read
// writes and reads back to the same texts and genre.
#include <cstddef>
#include <cstdint>

#include "audio/tags/id3v1_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sorvin::MemoryTagStream file(data, size);
  sorvin::TId3v1Tags tags;
  const bool present = tags.Presents(&file);
  if (tags.ReadFromFile(&file) != present) __builtin_trap();
  if (!present) return 0;
  (void)tags.Year();
  (void)tags.Track();
  (void)tags.Comment();

  sorvin::MemoryTagStream written;
  if (!tags.WriteToFile(&written, false) || written.size() != sorvin::TId3v1TagsInfo::kSize) __builtin_trap();
  sorvin::TId3v1Tags back;
  if (!back.ReadFromFile(&written)) __builtin_trap();
  if (back.Title() != tags.Title() || back.Artist() != tags.Artist() || back.Album() != tags.Album() ||
      back.GenreId() != tags.GenreId())
    __builtin_trap();
  return 0;
}
