// The MIDI library's operations without playing: devices, loading through the MIDI path file, lyrics rows,
// volume steps, and the failures (a font that cannot load, a file that cannot be read).
#include "platform/midi/midi_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "midi_test_song.h"

namespace sorvin::midi {
namespace {

namespace fs = std::filesystem;

class MidiLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sorvin-midi-lib-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_file_ = (dir_ / "SorvinM4MidiFile.txt").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Writes the song and the path file naming it, as the window does.
  void hand_over(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    std::ofstream(path_file_, std::ios::binary) << (dir_ / name).string() << "\r\n";
  }
  fs::path dir_;
  std::string path_file_;
};

TEST_F(MidiLibraryTest, OneGeneralMidiDeviceCountedFromReset) {
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  EXPECT_EQ(library->GetNumDevs(), 0);
  library->ResetDevNr();
  EXPECT_EQ(library->GetDevName(), "General MIDI synthesizer");
  EXPECT_EQ(library->GetDevName(), "");
  library->ResetDevNr();
  EXPECT_EQ(library->GetDevName(), "General MIDI synthesizer");
  library->DestroyForm();
}

TEST_F(MidiLibraryTest, NoDeviceWhenTheFontCannotLoad) {
  auto library = make_fluid_midi_library(path_file_, (dir_ / "missing.sf2").string());
  library->CreateForm();
  EXPECT_EQ(library->GetNumDevs(), -1);
  hand_over("song.mid", test::organ_chord(2));
  library->LoadMidiFile();
  EXPECT_EQ(library->Executed(), "Unknown midi file error.");
}

// The data folder's font (a file, or a link to one) comes before the system's; a link to a missing font does not.
TEST_F(MidiLibraryTest, TheDataFoldersSoundFontComesFirst) {
  const std::string folder = (dir_ / "data").string() + "/";
  fs::create_directories(folder);
  const std::string own = folder + kDataFolderSoundFont;
  EXPECT_EQ(sound_font_in(folder), kDefaultSoundFont) << "none there";
  fs::create_symlink(dir_ / "gone.sf2", own);
  EXPECT_EQ(sound_font_in(folder), kDefaultSoundFont) << "a link to a missing font";
  std::ofstream(dir_ / "gone.sf2") << "font";
  EXPECT_EQ(sound_font_in(folder), own) << "a link to a font";
  fs::remove(own);
  std::ofstream(own) << "font";
  EXPECT_EQ(sound_font_in(folder), own) << "a font of its own";
}

TEST_F(MidiLibraryTest, LoadReadsThePathFileAndGivesLengthAndRows) {
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  EXPECT_EQ(library->Executed(), "Unknown midi file error.");  // nothing loaded yet
  hand_over("song.kar", test::organ_chord(4, {"\\Hel", "lo ", "/world"}));
  library->LoadMidiFile();
  EXPECT_EQ(library->Executed(), "Yes");
  EXPECT_EQ(library->MidiFileName(), (dir_ / "song.kar").string());
  EXPECT_EQ(library->GetLength(), 2000);  // 4 beats at 500 ms
  EXPECT_EQ(library->MPositionMax(), 2000);
  EXPECT_EQ(library->MPosition(), 0);
  EXPECT_EQ(library->PlayedLngd(), 0);  // nothing sung before playing, though a syllable is at 0 ms
  ASSERT_EQ(library->GetRows(), 2);
  EXPECT_EQ(library->SendRowText(), "");
  library->GetLyricsRow();
  EXPECT_EQ(library->SendRowText(), "Hello ");
  library->GetLyricsRow();
  EXPECT_EQ(library->SendRowText(), "world");
  library->GetLyricsRow();
  EXPECT_EQ(library->SendRowText(), "");

  hand_over("broken.mid", "MThd\0\0\0\6garbage");
  library->LoadMidiFile();
  EXPECT_EQ(library->Executed(), "Unknown midi file error.");
  EXPECT_EQ(library->GetRows(), 0);
  fs::remove(path_file_);
  library->LoadMidiFile();
  EXPECT_EQ(library->Executed(), "Unknown midi file error.");
}

TEST_F(MidiLibraryTest, AFileThatIsNoFileIsRefusedAtOnce) {
  // A FIFO nobody writes to and a link to /dev/zero, as the song or as the path file: neither may hold the
  // load for ever or fill memory.
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  ASSERT_EQ(::mkfifo((dir_ / "fifo.mid").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.mid");
  for (const char* song : {"fifo.mid", "zero.mid"}) {
    std::ofstream(path_file_, std::ios::binary) << (dir_ / song).string() << "\r\n";
    library->LoadMidiFile();
    EXPECT_EQ(library->Executed(), "Unknown midi file error.") << song;
  }
  fs::remove(path_file_);
  fs::create_symlink("/dev/zero", path_file_);
  library->LoadMidiFile();
  EXPECT_EQ(library->Executed(), "Unknown midi file error.");
}

// Every refused load keeps its answer and says why, naming the file; a load that works leaves no reason.
TEST_F(MidiLibraryTest, ARefusedLoadSaysWhy) {
  const std::string song = (dir_ / "song.mid").string();
  const std::string good = test::organ_chord(2);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string reason;
  };
  const auto song_bytes = [&](std::string bytes) {
    return [&, bytes] {
      fs::remove(song);
      hand_over("song.mid", bytes);
    };
  };
  const Case cases[] = {
      {"zero time division", song_bytes(std::string(good).replace(12, 2, std::string(2, '\0'))),
       "The file \"" + song + "\" cannot be played: zero time division."},
      {"a truncated track", song_bytes(good.substr(0, good.size() - 5)),
       "The file \"" + song + "\" cannot be played: the chunk at byte 14 is cut short: it claims " +
           std::to_string(good.size() - 22) + " bytes, " + std::to_string(good.size() - 27) + " are there."},
      {"a song that is gone", [&] { fs::remove(song); }, "Cannot open file \"" + song + "\". No such file or directory"},
      {"a FIFO", [&] {
         fs::remove(song);
         ASSERT_EQ(::mkfifo(song.c_str(), 0600), 0);
       },
       "Cannot open file \"" + song + "\". It is a named pipe (FIFO), not a regular file."},
      {"larger than 16 MiB", [&] {
         fs::remove(song);
         std::ofstream(song) << "MThd";
         fs::resize_file(song, (16 << 20) + 1);  // sparse
       }, "Cannot open file \"" + song + "\". It is larger than 16777216 bytes."},
      {"an empty hand-over file", [&] { std::ofstream(path_file_, std::ios::trunc); },
       "The MIDI hand-over file \"" + path_file_ + "\" names no song."},
      {"no hand-over file", [&] { fs::remove(path_file_); },
       "The MIDI hand-over file could not be read: Cannot open file \"" + path_file_ +
           "\". No such file or directory"},
  };
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hand_over("song.mid", good);
    library->LoadMidiFile();
    ASSERT_EQ(library->Executed(), "Yes");
    EXPECT_EQ(library->failure_reason(), "");
    c.prepare();
    library->LoadMidiFile();
    EXPECT_EQ(library->Executed(), "Unknown midi file error.");
    EXPECT_EQ(library->failure_reason(), c.reason);
    fs::remove(song);
  }

  // A sound font that cannot be loaded is named.
  const std::string font = (dir_ / "broken.sf2").string();
  std::ofstream(font) << "not a sound font";
  auto without_font = make_fluid_midi_library(path_file_, font);
  hand_over("song.mid", good);
  without_font->LoadMidiFile();
  EXPECT_EQ(without_font->Executed(), "Unknown midi file error.");
  EXPECT_EQ(without_font->failure_reason(), "The sound font \"" + font + "\" could not be loaded.");
}

TEST_F(MidiLibraryTest, VolumeStepsRunFromZeroToTwenty) {
  auto library = make_fluid_midi_library(path_file_);
  library->CreateForm();
  EXPECT_EQ(library->GetMPlayVol(), 20);
  library->IncreaseVol();
  EXPECT_EQ(library->GetMPlayVol(), 20);
  for (int i = 0; i < 25; ++i) library->DecreaseVol();
  EXPECT_EQ(library->GetMPlayVol(), 0);
  library->IncreaseVol();
  EXPECT_EQ(library->GetMPlayVol(), 1);
}

}  // namespace
}  // namespace sorvin::midi
