// A playlist file is whatever bytes the user opens: read as the program reads playlists (the text-file
// reader with the playlist limits), its lines are checked and turned into entries. Never a crash; an
// accepted file gives one entry per path line, and every CD entry carries the two track digits of its path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/file_lines.h"
#include "fuzz/text/text_file_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorvin;
  const auto read = fuzz::text_file_lines(data, size, app::kPlaylistFileLimits);
  if (!read) return 0;
  const std::vector<std::string>& lines = *read;
  const bool valid = app::valid_playlist_lines(lines);
  const auto rows = app::playlist_rows(lines);
  if (rows.size() > lines.size() / 2) __builtin_trap();
  if (valid && rows.size() != lines.size() / 2) __builtin_trap();
  for (const auto& row : rows) {
    if (row.track != "0" && (row.track.size() != 2 || row.path.substr(8, 2) != row.track)) __builtin_trap();
  }
  return 0;
}
