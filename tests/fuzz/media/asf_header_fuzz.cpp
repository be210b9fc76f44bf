// Fuzz target: bytes through our ASF header reader and every attribute query. Nothing may crash, hang, or
// read beyond what the input holds.
#include <cstddef>
#include <cstdint>

#include "platform/media/asf_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin::media;
  MemoryMediaSource source(data, size);
  AsfHeader header;
  if (!read_asf_header(source, header)) return 0;
  AsfAttribute value;
  for (const char* name : {"Duration", "Bitrate", "IsVBR", "Title", "Author", "WM/AlbumTitle", "WM/Track"})
    header.attribute(name, value);
  for (const auto& [name, attribute] : header.attributes)
    if (attribute.text.size() > size * 2) __builtin_trap();  // more text than the bytes could hold
  return 0;
}
