/*
 * Derives the lyrics data file path for an audio or MIDI file and parses the lines of such a file.
 * read_lyrics_data checks the header, then splits the counts line with GetNums into LyricsCounts.
 * It then checks the text count and the declared length against the audio, splits the body into
 * text and sync lines, and has bad_position check every position line. Each refusal leaves a
 * sentence that names the offending line.
 */
#include "app/lyrics_data_file.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

std::string LyricsDataFile(const std::string& audio_path) {
  const std::string extension = ExtractFileExt(audio_path);
  // The extension keeps its dot, so substr(1) drops it: "song.flac" gives "flac" and so
  // "song_flac.skar".
  const std::string bare = extension.empty() ? std::string() : extension.substr(1);
  return ChangeFileExt(audio_path, "") + "_" + bare + ".skar";
}

std::string lyrics_companion(const std::string& path) {
  static constexpr const char* kMidi[] = {".mid", ".midi", ".kar"};
  // The extension is lowercased first, so ".KAR" and ".Mid" count as MIDI and take their own name
  // with ".skar".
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
  // With an empty separator, find would match at 0 every time and empty each field without
  // consuming any text, so the text is returned unsplit and counts stay as they are.
  if (SepChar.empty()) return sString;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t separator = sString.find(SepChar);
    if (separator == std::string::npos) break;
    // Fields past the fifth are consumed but stored nowhere: "12/40/52/88200/0/9/" fills all five,
    // drops "9" and returns "".
    if (i <= 5) *fields[i - 1] = sString.substr(0, separator);
    sString.erase(0, separator + SepChar.size());
  }
  return sString;
}

namespace {

std::string quoted(const std::string& text) {
  constexpr std::size_t kShown = 40;  // characters of a bad field shown in the message
  return "\"" + (text.size() > kShown ? text.substr(0, kShown) + "..." : text) + "\"";
}

// Why the sync lines are not whole: the first position line that is not an integer (line numbers from 1).
std::string bad_position(const std::vector<std::string>& sync_lines, std::size_t first_line_number) {
  // Only whole pairs are checked, so a final odd line is skipped: with 5 lines, indexes 0 and 2
  // are checked but not 4.
  for (std::size_t i = 0; i + 1 < sync_lines.size(); i += 2) {
    std::int64_t position = 0;
    if (!TryStrToInt64(sync_lines[i], position)) {
      return "Line " + std::to_string(first_line_number + i) + " should be a position, but it is " +
             quoted(sync_lines[i]) + ".";
    }
  }
  return {};
}

}  // namespace

bool sync_positions_valid(const std::vector<std::string>& sync_lines) { return bad_position(sync_lines, 1).empty(); }

bool sample_count_of(const std::string& field, std::int64_t& samples) {
  std::int64_t value = 0;
  if (!TryStrToInt64(field, value)) return false;
  // The value is parsed as 64-bit but accepted only within the 32-bit range, so "3000000000" is
  // refused.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  samples = value;
  return true;
}

std::optional<LyricsData> read_lyrics_data(std::vector<std::string> lines, std::int64_t expected_samples,
                                           LyricsCounts& counts, std::string& refusal) {
  refusal.clear();
  if (lines.empty()) {
    refusal = "The file is empty.";
    return std::nullopt;
  }
  if (!is_lyrics_header(lines[0])) {
    refusal = "Its first line is not \"Audio lyrics data file\".";
    return std::nullopt;
  }
  // A header, the counts line and at least two more lines are needed: 2 lines give "It holds 1
  // line after its header".
  if (lines.size() < 4) {
    refusal = "It holds " + std::to_string(lines.size() - 1) + " line" + (lines.size() == 2 ? "" : "s") +
              " after its header; a lyrics data file has at least 3.";
    return std::nullopt;
  }
  // The line length bounds how many fields it can hold, so every separated field is taken, and
  // counts are filled even when the file is then refused.
  GetNums(lines[1], "/", lines[1].size(), counts);
  const auto body = lines.begin() + 2;
  const auto body_lines = static_cast<std::int64_t>(lines.end() - body);
  std::int64_t text_count = 0;
  std::int64_t samples = 0;
  if (!TryStrToInt64(counts.TxtCount, text_count)) {
    refusal = "Line 2 should begin with the number of text lines, but it begins with " + quoted(counts.TxtCount) +
              ".";
  } else if (text_count < 0) {
    refusal = "Line 2 counts " + std::to_string(text_count) + " text lines.";
  } else if (text_count > body_lines) {
    refusal = "Line 2 counts " + std::to_string(text_count) + " text lines, but only " +
              std::to_string(body_lines) + " lines follow it.";
  } else if (std::count(lines[1].begin(), lines[1].end(), '/') < 4) {
    // A field counts only when a "/" follows it, and the length is the fourth.
    refusal = "Line 2 gives no length of the audio: its fourth field is not followed by \"/\".";
  } else if (!sample_count_of(counts.SampCount, samples)) {
    refusal = "Line 2 gives the length of the audio as " + quoted(counts.SampCount) + ", which is no whole number.";
  } else if (samples != expected_samples) {
    refusal = "It was made for audio " + std::to_string(samples) + " long; this audio file is " +
              std::to_string(expected_samples) + " long (in the player's units).";
  }
  // Past this point text_count lies between 0 and body_lines, so body + text_count stays in range.
  if (!refusal.empty()) return std::nullopt;
  LyricsData data;
  // The sync lines are taken and checked before the text is moved, so a refusal moves nothing
  // more.
  data.sync.assign(std::make_move_iterator(body + text_count), std::make_move_iterator(lines.end()));
  if (data.sync.size() < 3) {
    refusal = "It holds " + std::to_string(data.sync.size()) +
              " sync lines after its text; at least 3 are needed.";
    return std::nullopt;
  }
  refusal = bad_position(data.sync, static_cast<std::size_t>(3 + text_count));
  if (!refusal.empty()) return std::nullopt;
  data.text.assign(std::make_move_iterator(body), std::make_move_iterator(body + text_count));
  return data;
}

}  // namespace sorvin::app
