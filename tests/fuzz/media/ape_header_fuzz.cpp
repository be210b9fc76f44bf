// Fuzz target: bytes through our Monkey's Audio header reader and every information field. Damage must end
// in ApeError, never a crash, a hang or an allocation beyond what the input can hold.
#include <cstddef>
#include <cstdint>

#include "platform/media/ape_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin::media;
  MemoryMediaSource source(data, size);
  try {
    const ApeHeader header = read_ape_header(source);
    if (header.seek_table.size() * 4 > size) __builtin_trap();  // a table larger than the file
    std::uint8_t buffer[64];
    for (int field = 1000; field <= 1030; ++field)
      for (const std::int64_t frame : {std::int64_t(-1), std::int64_t(0), std::int64_t(header.total_frames) - 1,
                                       std::int64_t(header.total_frames)})
        ape_get_info(header, field, frame, buffer, sizeof buffer);
  } catch (const ApeError&) {
    // A file the reader refuses is a result, not a fault.
  }
  return 0;
}
