// The MIDI reader against python3-mido: one table of mido-made files (both formats, tempo changes,
// running status, karaoke text and lyric events); length, rows and sung positions; corrupt files refused.
#include "platform/midi/midi_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/text/encoding.h"

namespace sorvin::midi {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

class MidoTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("sorvin-midi-table-" + std::to_string(::getpid()));
    const std::string command = "/usr/bin/python3 '" SORVIN_SOURCE_DIR "/tests/platform/midi/make_midi_table.py' '" +
                                dir_.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  static std::vector<fs::path> files(const std::string& extension) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().extension() == extension) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }
  static fs::path dir_;
};
fs::path MidoTable::dir_;

TEST_F(MidoTable, LengthRowsAndSungPositionsMatchMido) {
  const auto expects = files(".expect");
  ASSERT_EQ(expects.size(), 5u);
  for (const fs::path& expect : expects) {
    SCOPED_TRACE(expect.stem().string());
    fs::path mid = expect;
    const MidiSong song = read_midi_song(read_file(mid.replace_extension(".mid")));
    std::istringstream lines(read_file(expect));
    std::vector<std::string> rows;
    std::vector<std::pair<int, int>> sung;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("length_ms=", 0) == 0) {
        EXPECT_NEAR(song.length_ms, std::stod(line.substr(10)), 5.0);
      } else if (line.rfind("row=", 0) == 0) {
        rows.push_back(line.substr(4));
      } else if (line.rfind("sung=", 0) == 0) {
        sung.emplace_back(std::stoi(line.substr(5)), std::stoi(line.substr(line.find("at=") + 3)));
      }
    }
    EXPECT_EQ(song.rows, rows);
    ASSERT_EQ(song.sung.size(), sung.size());
    for (std::size_t i = 0; i < sung.size(); ++i) {
      EXPECT_EQ(song.sung[i].characters, sung[i].first) << i;
      EXPECT_NEAR(song.sung[i].time_ms, sung[i].second, 5.0) << i;
    }
    EXPECT_FALSE(song.events.empty());
  }
}

// Each refusal says what is wrong and where, for the message the window shows.
TEST_F(MidoTable, CorruptFilesAreRefusedSayingWhy) {
  const std::map<std::string, std::string> reasons = {
      {"empty", "no MIDI header (MThd) at its start"},
      {"not_midi", "no MIDI header (MThd) at its start"},
      {"truncated_track", "the chunk at byte 14 is cut short: it claims"},
      {"track_length_past_end", "the chunk at byte 14 is cut short: it claims 2147483647 bytes"},
      {"running_status_first", "running status without a status before it at byte 24"},
      {"format_2", "format 2 is not played"},
      {"missing_tracks", "3 tracks announced, 1 found"},
      {"zero_division", "zero time division"},
  };
  const auto corrupt = files(".corrupt");
  ASSERT_EQ(corrupt.size(), reasons.size());
  for (const fs::path& file : corrupt) {
    SCOPED_TRACE(file.stem().string());
    try {
      read_midi_song(read_file(file));
      ADD_FAILURE() << "read";
    } catch (const MidiFileError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(reasons.at(file.stem().string()), 0), 0u) << e.what();
    }
  }
}

TEST(Lyrics, SungCountsFollowTheJoinedRows) {
  MidiSong song;
  build_lyrics({{"@KMIDI", 0, false}, {"Ab", 10, false}, {"c", 20, false}, {"/de", 30, false}, {"\\", 40, false},
                {"\xC3\xA4", 50, false}, {"x", 60, true}},
               song);
  EXPECT_EQ(song.rows, (std::vector<std::string>{"Abc", "de", "\xC3\xA4"}));
  ASSERT_EQ(song.sung.size(), 4u);
  EXPECT_EQ(song.sung[1].characters, 3);
  EXPECT_EQ(song.sung[2].characters, 7);   // "Abc" CR LF "de"
  EXPECT_EQ(song.sung[3].characters, 10);  // one character, two bytes
  EXPECT_EQ(song.sung_at(5), 0);
  EXPECT_EQ(song.sung_at(35), 7);
  EXPECT_EQ(song.sung_at(1e9), 10);
}

// Memo positions count UTF-16 code units: a character outside the Basic Multilingual Plane is two of them,
// and every later position counts it so (the .kar table above checks the same against mido).
TEST(Lyrics, CharactersOutsideTheBasicPlaneCountTwoUnits) {
  MidiSong song;
  build_lyrics({{"\xF0\x9F\x8E\xB5", 10, true}, {"a", 20, true}, {"/\xE4\xB8\xAD", 30, true}}, song);
  EXPECT_EQ(song.rows, (std::vector<std::string>{"\xF0\x9F\x8E\xB5" "a", "\xE4\xB8\xAD"}));
  ASSERT_EQ(song.sung.size(), 3u);
  EXPECT_EQ(song.sung[0].characters, 2);
  EXPECT_EQ(song.sung[1].characters, 3);
  EXPECT_EQ(song.sung[2].characters, 6);  // "\U0001F3B5a" CR LF, then one unit
}

// A lyric of 1 MiB in one event, and 40,000 one-letter syllables without a break: read in one pass, in rows
// the lyrics panel can lay out, with every position counted across the rows' CR LF.
TEST(Lyrics, LongLyricsAreReadInRowsOfAtMostTheLimit) {
  struct Case {
    const char* name;
    std::vector<TimedText> texts;
    std::string text;  // the rows joined
  };
  std::string mebibyte;
  for (int i = 0; i < (1 << 20) / 4; ++i) mebibyte += i % 100 == 0 ? "\xF0\x9F\x8E\xB5" : "abcd";
  std::vector<TimedText> letters;
  std::string forty_thousand;
  for (int i = 0; i < 40000; ++i) {
    letters.push_back({std::string(1, static_cast<char>('a' + i % 26)), i * 10.0, true});
    forty_thousand += letters.back().bytes;
  }
  const Case cases[] = {{"one event of 1 MiB", {{mebibyte, 5, true}}, mebibyte},
                        {"40,000 syllables", letters, forty_thousand}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiSong song;
    build_lyrics(c.texts, song);
    std::string joined;
    std::size_t units = 0;
    for (std::size_t i = 0; i < song.rows.size(); ++i) {
      const int row_units = utf16_length(song.rows[i]);
      EXPECT_LE(row_units, kMaxRowUnits) << i;
      // Full rows but the last; a pair that does not fit in the last unit starts the next row.
      if (i + 1 < song.rows.size()) EXPECT_GE(row_units, kMaxRowUnits - 1) << i;
      EXPECT_TRUE(is_valid_utf8(song.rows[i])) << i;  // no character cut in two
      joined += song.rows[i];
      units += static_cast<std::size_t>(row_units);
    }
    EXPECT_EQ(joined, c.text);
    ASSERT_EQ(song.sung.size(), c.texts.size());
    EXPECT_EQ(song.sung.back().characters, static_cast<int>(units + 2 * (song.rows.size() - 1)));
    EXPECT_EQ(song.sung_at(1e9), song.sung.back().characters);
  }
}

}  // namespace
}  // namespace sorvin::midi
