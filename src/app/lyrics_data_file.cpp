#include "app/lyrics_data_file.h"

#include <iterator>
#include <limits>

#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

std::string LyricsDataFile(const std::string& audio_path) {
  const std::string extension = ExtractFileExt(audio_path);
  const std::string bare = extension.empty() ? std::string() : extension.substr(1);
  return ChangeFileExt(audio_path, "") + "_" + bare + ".skar";
}

std::string lyrics_companion(const std::string& path) {
  static constexpr const char* kMidi[] = {".mid", ".midi", ".kar"};
  const std::string extension = LowerCase(ExtractFileExt(path));
  for (const char* midi : kMidi) {
    if (extension == midi) return ChangeFileExt(path, ".skar");
  }
  return LyricsDataFile(path);
}

bool is_lyrics_header(const std::string& line) {
  return line == "Audio lyrics data file" || line == "Zondrevalkis audio lyrics data file";
}

std::string GetNums(std::string sString, std::string_view SepChar, std::size_t count, LyricsCounts& counts) {
  std::string* const fields[] = {&counts.TxtCount, &counts.WCount, &counts.TotCount, &counts.SampCount,
                                 &counts.AddIndex};
  if (SepChar.empty()) return sString;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t separator = sString.find(SepChar);
    if (separator == std::string::npos) break;
    if (i <= 5) *fields[i - 1] = sString.substr(0, separator);
    sString.erase(0, separator + SepChar.size());
  }
  return sString;
}

bool sync_positions_valid(const std::vector<std::string>& sync_lines) {
  for (std::size_t i = 0; i + 1 < sync_lines.size(); i += 2) {
    std::int64_t position = 0;
    if (!TryStrToInt64(sync_lines[i], position)) return false;
  }
  return true;
}

bool sample_count_of(const std::string& field, std::int64_t& samples) {
  std::int64_t value = 0;
  if (!TryStrToInt64(field, value)) return false;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  samples = value;
  return true;
}

std::optional<LyricsData> read_lyrics_data(std::vector<std::string> lines, std::int64_t expected_samples,
                                           LyricsCounts& counts) {
  if (lines.size() < 4 || !is_lyrics_header(lines[0])) return std::nullopt;
  GetNums(lines[1], "/", lines[1].size(), counts);
  const auto body = lines.begin() + 2;
  const auto body_lines = static_cast<std::int64_t>(lines.end() - body);
  std::int64_t text_count = 0;
  std::int64_t samples = 0;
  if (!TryStrToInt64(counts.TxtCount, text_count) || text_count < 0 || text_count > body_lines ||
      !sample_count_of(counts.SampCount, samples) || samples != expected_samples) {
    return std::nullopt;
  }
  LyricsData data;
  data.sync.assign(std::make_move_iterator(body + text_count), std::make_move_iterator(lines.end()));
  if (data.sync.size() < 3 || !sync_positions_valid(data.sync)) return std::nullopt;
  data.text.assign(std::make_move_iterator(body), std::make_move_iterator(body + text_count));
  return data;
}

}  // namespace sorvin::app
