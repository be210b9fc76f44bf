// The MIDI reader against python3-mido: one table of mido-made files (both formats, tempo changes,
// running status, karaoke text and lyric events); length, rows and sung positions; corrupt files refused.
#include "platform/midi/midi_song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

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
  ASSERT_EQ(expects.size(), 4u);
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

TEST_F(MidoTable, CorruptFilesAreRefused) {
  const auto corrupt = files(".corrupt");
  ASSERT_EQ(corrupt.size(), 7u);
  for (const fs::path& file : corrupt) {
    SCOPED_TRACE(file.stem().string());
    EXPECT_THROW(read_midi_song(read_file(file)), MidiFileError);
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

}  // namespace
}  // namespace sorvin::midi
