// A lyrics data file is whatever bytes lie beside a song: loaded as the window loads it (the text-file
// reader with the lyrics limits), it is read for audio of the length its counts line declares (so the
// fuzzer reaches the text and sync lines) and of one sample more. Never a crash; a file is accepted only
// for the length it declares, and an accepted one holds what the highlight relies on: TxtCount text lines,
// then at least three sync lines whose position lines are whole numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/lyrics_data_file.h"
#include "fuzz/text/text_file_support.h"
#include "platform/text/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin;
  const auto read = fuzz::text_file_lines(data, size, app::kLyricsFileLimits);
  if (!read) return 0;
  const std::vector<std::string>& lines = *read;
  app::LyricsCounts declared;
  if (lines.size() > 1) app::GetNums(lines[1], "/", lines[1].size(), declared);
  std::int64_t samples = 0;
  if (!app::sample_count_of(declared.SampCount, samples)) samples = 0;
  for (const std::int64_t expected : {samples, samples + 1}) {
    app::LyricsCounts counts;
    std::string refusal;
    const auto lyrics = app::read_lyrics_data(lines, expected, counts, refusal);
    if (lyrics.has_value() == !refusal.empty()) __builtin_trap();  // a refusal always says why, and only then
    if (!lyrics) continue;
    if (expected != samples) __builtin_trap();  // accepted for audio of another length
    std::int64_t text_count = -1;
    if (!TryStrToInt64(counts.TxtCount, text_count) || text_count != static_cast<std::int64_t>(lyrics->text.size()))
      __builtin_trap();
    if (lyrics->sync.size() < 3 || !app::sync_positions_valid(lyrics->sync)) __builtin_trap();
    if (2 + lyrics->text.size() + lyrics->sync.size() != lines.size()) __builtin_trap();  // a line lost or made up
  }
  return 0;
}
