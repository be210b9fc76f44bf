// A playlist file is whatever bytes the user opens: decoded as the program reads text files, its lines are
// checked and turned into entries. Never a crash; an accepted file gives one entry per path line, and every
// CD entry carries the two track digits of its path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/file_lines.h"
#include "platform/text/encoding.h"
#include "platform/text/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sorvin::TextEncoding found{};
  const auto lines = sorvin::split_lines(sorvin::decode_text_bytes(bytes, found));
  const bool valid = sorvin::app::valid_playlist_lines(lines);
  const auto rows = sorvin::app::playlist_rows(lines);
  if (rows.size() > lines.size() / 2) __builtin_trap();
  if (valid && rows.size() != lines.size() / 2) __builtin_trap();
  for (const auto& row : rows) {
    if (row.track != "0" && (row.track.size() != 2 || row.path.substr(8, 2) != row.track)) __builtin_trap();
  }
  return 0;
}
