// The ".slist" playlist: byte-exact round trips, the drive-field check, code pages, appending loads,
// CD-track rows, the open/save/close commands with their questions, and the four aligned lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include <cstdlib>
#include <fstream>

#include "app/cd_track_source.h"
#include "app_fixture.h"
#include "platform/drives/drive_registry.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/fs/file_stream.h"
#include "platform/text/encoding.h"

namespace sorvin::app::testing {
namespace {

using forms::ModalResult;

class Playlist : public AppFixture {
 public:
  void SetUp() override {
    write_settings(sample_settings());
    start();
  }
  std::string audio(const std::string& name) { return write_file("music/" + name, "RIFF"); }
  std::string playlist(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return write_file(name, text);
  }
  void open_files(std::vector<std::string> files, int filter) {
    dialogs_.choose(std::move(files), filter);
    window().SpBtnOpen.user_click();
  }
  void save_as(const std::string& file) {
    dialogs_.choose({file});
    window().MenuSavePlayListAs.user_click();
  }
};

TEST_F(Playlist, SaveAndLoadRoundTripByteExact) {
  const std::string a = audio("a.wav"), b = audio("b b.flac");
  open_files({a, b, audio("skip.txt")}, 1);
  expect_lists_aligned();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.wav", "b b.flac"}));
  const std::string cd_list = playlist("cd.slist", {"D:\\Track05.cda", "E:\\Track12.cda", "1", "3"});
  open_files({cd_list}, 2);
  auto& w = window();
  EXPECT_EQ(w.LBoxFiles.Item(2), "Drive D - Track05");
  EXPECT_EQ(w.LBoxCDTracknr.Item(3), "12");
  EXPECT_EQ(w.LBoxCDdrive.Item(3), "3");
  expect_lists_aligned();

  const std::string first = path("first.slist");
  save_as(path("first"));  // the extension is added
  EXPECT_EQ(read_file(first), a + "\r\n" + b + "\r\nD:\\Track05.cda\r\nE:\\Track12.cda\r\nNone\r\nNone\r\n1\r\n3\r\n");
  EXPECT_FALSE(w.ListChange);
  EXPECT_TRUE(w.ListOpened);
  EXPECT_EQ(w.sListName, first);

  w.SpBtnCloseAll.user_click();
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  open_files({first}, 2);
  save_as(path("second.slist"));
  EXPECT_EQ(read_file(path("second.slist")), read_file(first));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Playlist, DriveFieldCheck) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"one file", {"/m/a.wav", "None"}, true},
      {"drive 10", {"/m/a.wav", "D:\\Track01.cda", "None", "10"}, true},
      {"drive 11", {"/m/a.wav", "D:\\Track01.cda", "None", "11"}, false},
      {"odd count, last line a drive field", {"/m/a.wav", "None", "0"}, true},
      {"three lines, last two paths", {"/m/a.wav", "/m/b.wav", "/m/c.wav"}, false},
      {"lower-case none", {"/m/a.wav", "none"}, false},
      {"blank field", {"/m/a.wav", " 1"}, false},
      {"cda path too short for its track digits", {"D:\\T1.cda", "1"}, false},
      {"cda path just long enough", {"D:\\Track1.cda", "1"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window().ValidPlaylistLines(c.lines), c.valid) << c.name;
  }
}

TEST_F(Playlist, ShortCdaLineIsRefusedAsInvalidNotReadPastItsEnd) {
  window().sStrtFileName = playlist("short.slist", {"D:.cda", "1"});
  window().LoadStrtFile();
  EXPECT_EQ(dialogs_.texts().back(), "Invalid playlist file.");
  EXPECT_EQ(window().LBoxFiles.Count(), 0);
}

TEST_F(Playlist, AFileNoPlaylistCouldBeIsRefusedAtOnceWithTheReason) {
  const std::string path_line(PATH_MAX, 'p');
  const std::string fifo = path("fifo.slist");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = path("zero.slist");
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string huge = path("huge.slist");
  std::filesystem::resize_file(write_file("huge.slist", ""), 100 << 20);  // sparse: 100 MB of one line
  struct Case {
    const char* name;
    std::string file;
    const char* message;
  };
  const Case cases[] = {
      // The open command looks for a regular file first; neither may block or be read, and each is named
      // for what it is.
      {"a FIFO", fifo, "The selected file could not be found. It is a named pipe (FIFO), not a regular file."},
      {"a link to /dev/zero", zero,
       "The selected file could not be found. It leads to \"/dev/zero\", a device, not a regular file."},
      {"100 MB", huge, "Invalid playlist file. It is larger than 67108864 bytes."},
      {"a line longer than a path", playlist("long.slist", {path_line + "x", "None"}),
       "Invalid playlist file. Line 1 is longer than 4096 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.clear_log();
    open_files({c.file}, 2);
    ASSERT_FALSE(dialogs_.texts().empty());
    EXPECT_EQ(dialogs_.texts().back(), c.message);
    EXPECT_EQ(window().LBoxFiles.Count(), 0);
  }
  // The start playlist goes through the same reader; one that is missing or no file to read is named too,
  // rather than leaving an empty list without a word.
  const std::string missing = path("gone.slist");
  const std::pair<std::string, std::string> start_cases[] = {
      {cases[3].file, cases[3].message},
      {fifo, "Invalid playlist file. It is a named pipe (FIFO), not a regular file."},
      {zero, "Invalid playlist file. It leads to \"/dev/zero\", a device, not a regular file."},
      {missing, "The file \"gone.slist\" could not be found! (" + missing + ")"},
  };
  for (const auto& [file, message] : start_cases) {
    SCOPED_TRACE(file);
    dialogs_.clear_log();
    window().sStrtFileName = file;
    window().LoadStrtFile();
    EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{message});
    EXPECT_EQ(window().LBoxFiles.Count(), 0);
  }
  // A line as long as a path may be is a path.
  open_files({playlist("longest.slist", {path_line, "None"})}, 2);
  EXPECT_EQ(window().LBoxShortCut.Items(), std::vector<std::string>{path_line});
}

TEST_F(Playlist, OddCountLoadsTheFirstHalfAndEmptyFileAddsNothing) {
  open_files({playlist("odd.slist", {"/m/a.wav", "None", "0"})}, 2);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.wav"}));
  open_files({write_file("empty.slist", "")}, 2);
  EXPECT_EQ(playlist_names().size(), 1u);
  expect_lists_aligned();
}

TEST_F(Playlist, Windows1252AndUtf8BomListsLoadTheSameNames) {
  const std::string utf8_path = "/m/Caf\xC3\xA9 \xC3\x9C" "ber.mp3";  // "Café Über.mp3"
  const std::string cp1252 = write_file("cp.slist", utf8_to_windows1252(utf8_path) + "\r\nNone\r\n");
  const std::string bom = write_file("bom.slist", "\xEF\xBB\xBF" + utf8_path + "\r\nNone\r\n");
  open_files({cp1252}, 2);
  open_files({bom}, 2);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"Caf\xC3\xA9 \xC3\x9C" "ber.mp3", "Caf\xC3\xA9 \xC3\x9C" "ber.mp3"}));
  EXPECT_EQ(window().LBoxShortCut.Item(0), utf8_path);
}

// One line an old editor wrote in the code page among UTF-8 lines: every name shows as written, and Save
// writes every line back as it was read (the UTF-8 lines are not read as the code page and written twice
// encoded). The entry of the code-page line plays the file its bytes name when only that one is there.
TEST_F(Playlist, ACodePageLineAmongUtf8LinesKeepsEveryNameAndSavesByteForByte) {
  const std::string note = audio("\xF0\x9F\x8E\xB5 note.wav");          // U+1F3B5
  const std::string accents = audio("\xC3\xA9t\xC3\xA9 \xC3\xBC.flac");  // "été ü.flac"
  const std::string latin1_on_disk = path("music/caf\xE9.wav");            // named in Latin-1 on disk
  write_file("music/caf\xE9.wav", "RIFF");
  const std::string latin1_listed = path("music/") + "M\xFCller.mp3";      // "Müller.mp3", in UTF-8 on disk
  audio("M\xC3\xBCller.mp3");
  const std::string bytes = note + "\r\n" + accents + "\r\n" + latin1_on_disk + "\r\n" + latin1_listed +
                            "\r\nD:\\Track05.cda\r\nNone\r\nNone\r\nNone\r\nNone\r\n1\r\n";
  const std::string list = write_file("mixed.slist", bytes);
  open_files({list}, 2);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"\xF0\x9F\x8E\xB5 note.wav", "\xC3\xA9t\xC3\xA9 \xC3\xBC.flac",
                                                         "caf\xC3\xA9.wav", "M\xC3\xBCller.mp3", "Drive D - Track05"}));
  auto& w = window();
  EXPECT_EQ(w.LBoxShortCut.Item(2), latin1_on_disk) << "the file its bytes name";
  EXPECT_EQ(w.LBoxShortCut.Item(3), path("music/M\xC3\xBCller.mp3")) << "the file its text names";
  EXPECT_TRUE(std::filesystem::is_regular_file(w.LBoxShortCut.Item(2)));
  EXPECT_TRUE(std::filesystem::is_regular_file(w.LBoxShortCut.Item(3)));

  w.SpBtnSaveList.user_click();
  EXPECT_EQ(read_file(list), bytes);
  // A changed list keeps every line it did not change; the new entry is written in UTF-8.
  const std::string added = audio("\xC3\xB1.wav");
  open_files({added}, 1);
  save_as(path("more.slist"));
  const std::string half = bytes.substr(0, bytes.find("None"));
  EXPECT_EQ(read_file(path("more.slist")), half + added + "\r\nNone\r\nNone\r\nNone\r\nNone\r\n1\r\nNone\r\n");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A backslash is a character of a file name here: the name shown is what follows the last "/".
TEST_F(Playlist, ABackslashInANameIsPartOfTheName) {
  const std::string file = audio("004 back\\slash.wav");
  open_files({file}, 1);
  open_files({playlist("back.slist", {file, "None"})}, 2);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"004 back\\slash.wav", "004 back\\slash.wav"}));
}

TEST_F(Playlist, LoadingTwiceDoublesTheList) {
  const std::string list = playlist("two.slist", {"/m/a.wav", "/m/b.ogg", "None", "None"});
  auto& w = window();
  w.sStrtFileName = list;
  w.LoadStrtFile();
  w.LoadStrtFile();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.wav", "b.ogg", "a.wav", "b.ogg"}));
  EXPECT_EQ(w.Selected, 0);
  expect_lists_aligned();
  w.sStrtFileName = write_file("list.txt", "/m/a.wav\r\nNone\r\n");
  w.LoadStrtFile();
  EXPECT_EQ(dialogs_.texts().back(), "Invalid playlist file.");
}

TEST_F(Playlist, AnInvalidPlaylistKeepsTheCurrentListAndItsUnsavedChanges) {
  const std::string good = playlist("good.slist", {"/m/a.wav", "None"});
  open_files({good}, 2);
  open_files({audio("c.wav")}, 1);
  auto& w = window();
  ASSERT_TRUE(w.ListChange);
  open_files({playlist("bad.slist", {"/m/x.wav", "11"})}, 2);
  EXPECT_EQ(dialogs_.texts().back(), "Invalid playlist file.");
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.wav", "c.wav"}));
  EXPECT_TRUE(w.ListChange);
  EXPECT_EQ(w.sListName, good);
  // The close still asks about the changes.
  dialogs_.answer(ModalResult::Cancel);
  w.SpBtnCloseAll.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Do you want to save changes to \" good.slist \"?");
  EXPECT_EQ(playlist_names().size(), 2u);
}

TEST_F(Playlist, SaveChangesQuestionAndSaveAsReplaceQuestion) {
  auto& w = window();
  const std::string list = playlist("mine.slist", {"/m/a.wav", "None"});
  open_files({list}, 2);
  EXPECT_FALSE(w.ListChange);  // adding to an empty list that came from a file
  open_files({audio("b.wav")}, 1);
  EXPECT_TRUE(w.ListChange);

  dialogs_.answer(ModalResult::Yes);
  w.SpBtnCloseAll.user_click();
  EXPECT_EQ(read_file(list), "/m/a.wav\r\n" + path("music/b.wav") + "\r\nNone\r\nNone\r\n");
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  EXPECT_FALSE(w.ListOpened);

  open_files({list}, 2);
  dialogs_.choose({list});
  dialogs_.answer(ModalResult::No);
  w.MenuSavePlayListAs.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "List name already exists! Do you want to replace existing file \" mine.slist \"?");
  dialogs_.answer(ModalResult::Yes);
  w.SpBtnCloseFile.user_click();  // removing the last entry but one
  EXPECT_TRUE(w.ListChange);
  dialogs_.answer(ModalResult::No);
  w.SpBtnCloseAll.user_click();
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  EXPECT_EQ(dialogs_.pending_answers(), 1u);  // the Yes above was never needed: No closed without a second question

  w.SpBtnSaveList.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "The list is empty.");
}

TEST_F(Playlist, CloseSelectedKeepsSelectionValidAndForgetsTheFileWithTheLastEntry) {
  auto& w = window();
  open_files({playlist("three.slist", {"/m/a.wav", "/m/b.wav", "/m/c.wav", "None", "None", "None"})}, 2);
  w.LBoxFiles.SetItemIndex(2);
  w.Selected = 2;
  w.SelectPlaylistRow(2);
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(w.Selected, 0);
  expect_lists_aligned();
  EXPECT_TRUE(w.ListChange);
  w.SpBtnCloseFile.user_click();
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  EXPECT_FALSE(w.ListOpened);
  EXPECT_EQ(w.sListName, "");
  EXPECT_EQ(w.Panel1.Caption(), " FileName: ");
  EXPECT_EQ(w.Panel1.FontColor(), forms::clMaroon);
  expect_lists_aligned();
}

TEST_F(Playlist, MenuShortcutsReachTheirCommands) {
  auto& w = window();
  open_files({audio("a.wav"), audio("b.wav")}, 1);
  dialogs_.choose({path("keys.slist")});
  w.user_key_down(&w.LBoxFiles, forms::VK_F9, 0);  // F9 saves (Save As for an unnamed list)
  EXPECT_TRUE(std::filesystem::exists(path("keys.slist")));
  w.user_key_down(&w.LBoxFiles, 'S', forms::ssCtrl);  // Ctrl+S is Stop, not Save
  EXPECT_TRUE(w.SpBtnStop.Down());
  w.user_key_down(&w.LBoxFiles, forms::VK_DELETE, 0);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"b.wav"}));
  dialogs_.answer(ModalResult::No);  // the list changed since it was saved
  w.user_key_down(&w.LBoxFiles, forms::VK_DELETE, forms::ssCtrl);
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Playlist, CtrlAThenACopiesFilesAndLyricsToTheBurnList) {
  auto& w = window();
  // Each entry's lyrics file is the one the player reads; decoys with the other names stay behind.
  const std::string song = audio("song.mp3");
  write_file("music/song_mp3.skar", "lyrics");
  const std::string dotted = audio("a.b.wav");
  write_file("music/a.b_wav.skar", "lyrics");
  write_file("music/a.skar", "decoy");
  const std::string plain = audio("plain.wave");
  write_file("music/plain_wave.skar", "lyrics");
  write_file("music/plain.skar", "decoy");
  const std::string karaoke = audio("sing.kar");
  write_file("music/sing.skar", "lyrics");
  const std::string long_name = audio(std::string(130, 'x') + ".wav");
  open_files({song, dotted, plain, karaoke, long_name}, 1);
  open_files({playlist("cd.slist", {"D:\\Track01.cda", "0"})}, 2);
  ASSERT_EQ(w.LBoxFiles.Count(), 6);

  w.user_key_down(&w.LBoxFiles, forms::VK_CONTROL, forms::ssCtrl);
  w.user_key_down(&w.LBoxFiles, 'A', forms::ssCtrl);
  w.user_key_up(&w.LBoxFiles, 'A', forms::ssCtrl);
  EXPECT_EQ(w.LBoxBurnList.Items(),
            (std::vector<std::string>{"song.mp3", "song_mp3.skar", "a.b.wav", "a.b_wav.skar", "plain.wave",
                                      "plain_wave.skar", "sing.kar", "sing.skar"}));
  EXPECT_EQ(w.LBoxBurnShortCut.Count(), 8);
  EXPECT_EQ(w.LBoxBurnShortCut.Item(1), path("music/song_mp3.skar"));
  EXPECT_NE(dialogs_.texts().back().find("characters)! (127 characters maximum.)"), std::string::npos);
  EXPECT_TRUE(w.PanelBurner.Visible());
  EXPECT_FALSE(w.PanelEQ.Visible());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  EXPECT_EQ(w.LBoxMessages.Items().back(), "Sum of added files: 8");  // the burner page's size lines
  EXPECT_FALSE(w.SelectAll);
  EXPECT_EQ(forms::screen().cursor(), forms::Cursor::Default);  // reset after the event
}

TEST_F(Playlist, OnlyTheCommandClearsTheCtrlArming) {
  auto& w = window();
  open_files({audio("a.wav")}, 1);
  w.user_key_down(&w.LBoxFiles, forms::VK_CONTROL, forms::ssCtrl);
  EXPECT_TRUE(w.SelectAll);
  w.user_key_up(&w.LBoxFiles, forms::VK_CONTROL, 0);
  EXPECT_TRUE(w.SelectAll) << "releasing Ctrl keeps the arming";
  w.user_key_down(&w.LBoxFiles, 'A', 0);
  w.user_key_up(&w.LBoxFiles, 'A', 0);
  EXPECT_EQ(w.LBoxBurnList.Items(), (std::vector<std::string>{"a.wav"}));
  EXPECT_FALSE(w.SelectAll);
  w.user_key_up(&w.LBoxFiles, 'A', 0);  // disarmed: a second A copies nothing
  EXPECT_EQ(w.LBoxBurnList.Count(), 1);
  w.BurnProgress = true;  // no arming during a disc job
  w.user_key_down(&w.LBoxFiles, forms::VK_CONTROL, forms::ssCtrl);
  EXPECT_FALSE(w.SelectAll);
}

TEST_F(Playlist, CommandsRefusedWhileBusy) {
  auto& w = window();
  open_files({audio("a.wav")}, 1);
  w.Ripping = true;
  w.SpBtnCloseAll.user_click();
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Sorvin is busy, please try again later.",
                                                        "Sorvin is busy, please try again later."}));
  w.SpBtnOpen.user_click();  // no dialog at all
  EXPECT_EQ(dialogs_.shown().back().kind, forms::ScriptedDialogs::Kind::Message);
  EXPECT_EQ(w.LBoxFiles.Count(), 1);
}

TEST_F(Playlist, MissingChosenFileAndCdTracksWithoutTheDrive) {
  auto& w = window();
  open_files({path("music/gone.wav")}, 1);
  EXPECT_EQ(dialogs_.texts().back(), "The selected file could not be found.");
  open_files({"F:\\Track01.cda"}, 1);  // no drive layer lists it
  EXPECT_EQ(dialogs_.texts().back(), "The selected file could not be found.");
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
}

}  // namespace
}  // namespace sorvin::app::testing

namespace sorvin::app::testing {
namespace {

struct DiscsInDrives : forms::CdTrackSource {
  std::vector<forms::CdDriveTracks> drives() const override { return {{'D', 2}, {'E', 3}, {'F', 1}}; }
};

class CdEntries : public Playlist {
 public:
  DiscsInDrives discs;
  void SetUp() override {
    Playlist::SetUp();
    forms::install_cd_track_source(&discs);
  }
  void TearDown() override { forms::install_cd_track_source(nullptr); }
};

TEST_F(CdEntries, ATrackOfAnotherDriveSwitchesTheDriveFirst) {
  auto& w = window();
  w.CBoxCD.SetItemIndex(0);
  open_files({"E:\\Track02.cda"}, 1);
  EXPECT_EQ(w.CBoxCD.ItemIndex(), 1);
  EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), 1);  // the burner page follows the drive
  // The drive registry holds no disc for E here, so the track is no audio track.
  EXPECT_EQ(dialogs_.texts().back(), "Invalid CD-file format.");
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
}

TEST_F(CdEntries, ATrackOfAnUnknownDriveIsRefused) {
  open_files({"F:\\Track01.cda"}, 1);  // listed by the dialog, but not one of the window's drives
  EXPECT_EQ(dialogs_.texts().back(), "The selected CD-file not exists in the selected drive.");
  EXPECT_EQ(window().LBoxFiles.Count(), 0);
}

// Drive D holds a disc whose track 1 is data and tracks 2 and 3 are audio.
class MixedDisc : public Playlist {
 public:
  void SetUp() override {
    const std::filesystem::path drive = root_ / "drives/0-D";
    std::ofstream(drive / "disc.bin", std::ios::binary) << std::string(2352 * (150 + 75 + 75), '\x11');
    std::ofstream(drive / "disc.cue") << "FILE \"disc.bin\" BINARY\n"
                                         "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                                         "TRACK 02 AUDIO\nINDEX 01 00:02:00\n"
                                         "TRACK 03 AUDIO\nINDEX 01 00:03:00\n";
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
    forms::install_cd_track_source(&tracks_);
    Playlist::SetUp();
  }
  void TearDown() override { forms::install_cd_track_source(nullptr); }
  RegistryCdTracks tracks_;
};

TEST_F(MixedDisc, ADataTrackEndsTheSelectionAfterTheAudioTracksBeforeIt) {
  auto& w = window();
  w.CBoxCD.SetItemIndex(0);
  open_files({"D:\\Track02.cda", "D:\\Track01.cda", "D:\\Track03.cda"}, 1);
  EXPECT_EQ(dialogs_.texts().back(), "Invalid CD-file format.");
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"Drive D - Track02"}));
  open_files({"D:\\Track02.cda", "D:\\Track03.cda"}, 1);  // audio tracks of the same disc
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"Drive D - Track02", "Drive D - Track02", "Drive D - Track03"}));
  EXPECT_EQ(w.LBoxCDTracknr.Item(2), "03");
  expect_lists_aligned();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// Showing an entry opens its reader; removing the entry closes it again, so its file is free.
TEST_F(Playlist, ARemovedEntrysFileIsNoLongerInUse) {
  const std::string flac = path("music/song.flac");
  std::filesystem::create_directories(path("music"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + flac + "' synth 0.2 sine 440 2>/dev/null").c_str()), 0);
  auto& w = window();
  open_files({flac, audio("other.wav")}, 1);
  w.LBoxFiles.user_select(0);
  ASSERT_TRUE(is_file_in_use(flac)) << "the reader holds the shown entry's file";
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"other.wav"}));
  EXPECT_FALSE(is_file_in_use(flac));
}

TEST_F(Playlist, ClickingAMissingFileShowsItAndResetsTheDisplay) {
  auto& w = window();
  const std::string present = audio("here.wav");
  open_files({playlist("l.slist", {present, "/m/gone.wav", "None", "None"})}, 2);
  w.LBoxFiles.user_select(1);
  EXPECT_EQ(dialogs_.texts().back(), "The file \"gone.wav\" could not be found!");
  EXPECT_EQ(w.Selected, 1);
  EXPECT_TRUE(w.SpBtnStop.Down());
  EXPECT_EQ(w.Panel1.Caption(), " FileName: ");
  expect_lists_aligned();
  w.LBoxFiles.user_select(0);
  EXPECT_EQ(w.sFileName, present);
  EXPECT_EQ(w.sExt, ".wav");
  w.Ripping = true;  // during a conversion the cursor goes back to the current entry
  w.LBoxFiles.user_select(1);
  EXPECT_EQ(w.LBoxFiles.ItemIndex(), 0);
  expect_lists_aligned();
}

// An entry that is there but is no file to play is named for what it is, at once (a named pipe is never
// opened, which would wait for a writer).
TEST_F(Playlist, AnEntryThatIsNoFileSaysWhatItIs) {
  auto& w = window();
  const std::string here = audio("here.wav");
  const std::string fifo = path("music/pipe.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  open_files({playlist("l.slist", {here, fifo, "None", "None"})}, 2);
  w.LBoxFiles.user_select(1);
  EXPECT_EQ(dialogs_.texts().back(),
            "The file \"pipe.wav\" could not be found! It is a named pipe (FIFO), not a regular file.");
  dialogs_.clear_log();
  w.Selected = 1;
  w.SpBtnPlay.user_click();
  EXPECT_EQ(dialogs_.texts(),
            std::vector<std::string>{"The file \"pipe.wav\" could not be found! It is a named pipe (FIFO), not a regular file."});
  EXPECT_TRUE(w.SpBtnStop.Down());
}

}  // namespace
}  // namespace sorvin::app::testing
