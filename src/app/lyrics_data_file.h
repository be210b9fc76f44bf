// lyrics_data_file.h: the lyrics data file of an audio file (".skar" beside it) and its counts line.
// A lyrics data file is a list of text lines: a header ("Audio lyrics data file" or "Zondrevalkis audio
// lyrics data file"), the counts line (TxtCount "/" WCount "/" TotCount "/" SampCount "/" AddIndex "/"),
// TxtCount lines of lyrics text, then the sync lines: pairs of a position line (an integer, in the
// player's position units) and the piece of text highlighted at that position, normally followed by one
// final single line.
// Pure functions; any thread; they never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/string_list.h"

namespace sorvin::app {

// What a lyrics data file may hold: the text of a song and its sync lines.
inline constexpr TextFileLimits kLyricsFileLimits{16 << 20, 1'000'000, 64 << 10};

// The companion of an audio file: path without its extension + "_" + extension without the dot + ".skar"
// (song.flac -> song_flac.skar in the same folder).
std::string LyricsDataFile(const std::string& audio_path);

// The lyrics data file that goes with a file copied to the burn list (Ctrl+A in the playlist, "AddFiles to
// BurnList"): the one the player reads beside an audio file ("a.b.wav" -> "a.b_wav.skar", "song.m4a" ->
// "song_m4a.skar"). A MIDI file carries its own lyrics; a ".skar" of its name ("song.kar" -> "song.skar")
// goes along all the same.
std::string lyrics_companion(const std::string& path);

bool is_lyrics_header(const std::string& line);

// The five fields of the counts line, as text.
struct LyricsCounts {
  std::string TxtCount = "0", WCount = "0", TotCount = "0", SampCount = "0", AddIndex = "0";
};

// Splits sString at SepChar: for field i = 1 .. count while a separator remains, the text before the
// first separator is field i (fields 1 to 5 go to counts, later ones nowhere) and the text up to and
// including the separator is removed. A field is taken only when a separator follows it; fields not
// found keep their values. Returns the text left over.
std::string GetNums(std::string sString, std::string_view SepChar, std::size_t count, LyricsCounts& counts);

// The sync lines are whole: every position line of a pair (lines 0, 2, 4, ... that a piece follows) is an
// integer. The final single line of an odd count is not a position that is ever reached.
bool sync_positions_valid(const std::vector<std::string>& sync_lines);

// The length the file declares when it is a 32-bit integer; false otherwise.
bool sample_count_of(const std::string& field, std::int64_t& samples);

// What an accepted lyrics data file gives the window.
struct LyricsData {
  std::vector<std::string> text;  // the memo's lines, TxtCount of them
  std::vector<std::string> sync;  // at least 3 sync lines, every position line an integer
};

// Reads the lines of a lyrics data file (header first) for audio of `expected_samples` position units.
// The fields of the counts line go to `counts` by GetNums (a file without a header and two more lines
// leaves them as they are). Empty when the file is foreign or too short, was made for audio of another
// length, or has a position line that is not an integer; `refusal` then says which, in a sentence naming
// the line ("Line 2 counts 9 text lines, but only 3 lines follow it."), else it is emptied.
std::optional<LyricsData> read_lyrics_data(std::vector<std::string> lines, std::int64_t expected_samples,
                                           LyricsCounts& counts, std::string& refusal);

}  // namespace sorvin::app
