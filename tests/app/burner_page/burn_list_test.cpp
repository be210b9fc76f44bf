// The burn list: the add dialog's two filters, the length limit, lyrics data files, playlists valid and
// invalid, removing one or several entries, and clearing.
#include "page_fixture.h"

namespace sorvin::app::testing {
namespace {

// Each test starts the program with a single drive holding a CD-R; the medium name is the only
// argument.
class BurnList : public PageFixture {
 protected:
  void SetUp() override { start({"mtCDR"}); }
  // A file whose full path has exactly `characters` characters.
  std::string path_of_length(std::size_t characters, const std::string& extension) {
    const std::string folder = path("l") + "/";
    // The name's length is whatever remains after the folder and the extension: with a
    // 40-character folder part and ".wav", 127 gives 83 n's.
    const std::size_t name = characters - folder.size() - extension.size();
    return write_file("l/" + std::string(name, 'n') + extension, 10);
  }
};

TEST_F(BurnList, LengthLimitLyricsFilesAndRepeatsInTheFirstFilter) {
  auto& w = window();
  const std::string at_limit = path_of_length(127, ".wav");
  const std::string over = path_of_length(128, ".mp3");
  const std::string song = write_file("music/song.mp3", 100);
  write_file("music/song_mp3.skar", 10);
  const std::string m4a = write_file("music/x.m4a", 100);
  write_file("music/x_m4a.skar", 10);  // the player's name for it
  write_file("music/x.skar", 10);      // not this one
  const std::string text = write_file("music/notes.txt", 10);
  // The chosen files include the over-long path, a text file and the song twice. Only accepted
  // kinds within the length limit get in, and each is followed by its lyrics file when one exists.
  add_files({at_limit, over, song, m4a, text, song});
  // Seven entries: the song is followed by song_mp3.skar, the m4a by x_m4a.skar and not x.skar,
  // and the repeated song comes in again with its lyrics.
  EXPECT_EQ(w.LBoxBurnShortCut.Items(),
            (std::vector<std::string>{at_limit, song, path("music/song_mp3.skar"), m4a, path("music/x_m4a.skar"), song,
                                      path("music/song_mp3.skar")}));
  EXPECT_EQ(w.LBoxBurnList.Item(2), "song_mp3.skar");
  // Only the over-long file gets a box; the text file is dropped without one.
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"File name " + over +
                                                        " too long (128 characters)! (127 characters maximum.)"}));
  // The sum counts the lyrics files too: 4 chosen files plus 3 lyrics files make 7.
  EXPECT_EQ(messages().back(), "Sum of added files: 7");
  EXPECT_EQ(w.LBoxBurnList.ItemIndex(), 0);
  EXPECT_EQ(w.LBoxBurnShortCut.ItemIndex(), 0);
}

TEST_F(BurnList, PlaylistsAddTheirFileEntriesAndABadOneLeavesThePlaylistAlone) {
  auto& w = window();
  const std::string a = write_file("music/a.flac", 100);
  const std::string b = write_file("music/b.ogg", 100);
  const std::string good = write_playlist("good.slist", {a, b, "3", "None"});
  // A playlist's CD-track entry is not added, so this playlist contributes only a.
  const std::string cd = write_playlist("cd.slist", {"D:\\Track01.cda", a, "0", "None"});
  dialogs_.choose({good, cd}, 2);
  w.SpBtnAddFiles.Click();
  // good gives a and b, then cd gives a again.
  EXPECT_EQ(w.LBoxBurnShortCut.Items(), (std::vector<std::string>{a, b, a}));

  // The player's playlist with unsaved changes stays as it is when a bad playlist is refused.
  w.LBoxFiles.Add("keep.wav");
  w.LBoxShortCut.Add(path("keep.wav"));
  w.LBoxCDdrive.Add("None");
  w.LBoxCDTracknr.Add("0");
  w.ListOpened = true;
  w.ListChange = true;
  // Its last two fields take other forms than the good playlist's, so the whole playlist is
  // refused.
  const std::string bad = write_playlist("bad.slist", {a, b, "None", "11"});
  dialogs_.choose({bad}, 2);
  w.SpBtnAddFiles.Click();
  EXPECT_EQ(dialogs_.texts().back(), "Invalid playlist file.");
  // The player's list, its change flag, the burn list and the load list all stay as they were
  // before the refused playlist.
  EXPECT_EQ(w.LBoxFiles.Count(), 1);
  EXPECT_TRUE(w.ListChange);
  EXPECT_EQ(w.LBoxBurnShortCut.Count(), 3);
  EXPECT_EQ(w.LBoxLoadList.Count(), 0);
}

TEST_F(BurnList, CancelOrAMissingFirstFileAddsNothing) {
  auto& w = window();
  dialogs_.cancel_file_dialog();
  w.SpBtnAddFiles.Click();
  // After the cancel, a chosen path that does not exist adds nothing either.
  add_files({path("gone.wav")});
  EXPECT_EQ(w.LBoxBurnList.Count(), 0);
}

TEST_F(BurnList, RemovingSeveralOneOrNothingSelected) {
  auto& w = window();
  std::vector<std::string> files;
  for (char c = '0'; c <= '6'; ++c) files.push_back(write_file(std::string("m/") + c + ".wav", 10));
  add_files(files);
  // Rows 2 and 5 are selected, with 5 as the current row; the next click removes both.
  w.LBoxBurnList.user_select_rows({2, 5}, 5);
  w.SpBtnBurnCloseFile.Click();
  EXPECT_EQ(w.LBoxBurnList.Items(), (std::vector<std::string>{"0.wav", "1.wav", "3.wav", "4.wav", "6.wav"}));
  EXPECT_EQ(w.LBoxBurnShortCut.Count(), 5);
  EXPECT_EQ(w.LBoxBurnList.ItemIndex(), 0);  // the old index 5 is past the end now
  EXPECT_EQ(w.LBoxBurnShortCut.ItemIndex(), 0);

  w.LBoxBurnList.user_select(3);
  // Selecting in the name list moves the shortcut list to the same row.
  EXPECT_EQ(w.LBoxBurnShortCut.ItemIndex(), 3);
  w.SpBtnBurnCloseFile.Click();
  EXPECT_EQ(w.LBoxBurnList.Items(), (std::vector<std::string>{"0.wav", "1.wav", "3.wav", "6.wav"}));
  // Row 3 held 4.wav. After its removal the index stays at 3, which now points at 6.wav.
  EXPECT_EQ(w.LBoxBurnList.ItemIndex(), 3);

  w.LBoxBurnList.SetItemIndex(-1);
  // With no selection, the remove click removes nothing.
  w.SpBtnBurnCloseFile.Click();
  EXPECT_EQ(w.LBoxBurnList.Count(), 4);
}

TEST_F(BurnList, ClearDuringAJobEmptiesOnlyTheMessages) {
  auto& w = window();
  add_files({write_file("m/a.wav", 10)});
  // While BurnProgress is set, the clear click empties only the message list.
  w.BurnProgress = true;
  w.SpBtnClear.Click();
  EXPECT_EQ(w.LBoxBurnList.Count(), 1);
  EXPECT_TRUE(messages().empty());
  add_files({write_file("m/b.wav", 10)});  // adding is refused during a job too
  EXPECT_EQ(w.LBoxBurnList.Count(), 1);
  w.BurnProgress = false;
  // Once the job flag is off, clearing empties both lists and resets TotAddSize.
  w.SpBtnClear.Click();
  EXPECT_EQ(w.LBoxBurnList.Count(), 0);
  EXPECT_EQ(w.LBoxBurnShortCut.Count(), 0);
  EXPECT_EQ(w.TotAddSize, 0);
}

TEST_F(BurnList, MenuItemsShowTheBurnerPanelAndClickTheirButtons) {
  auto& w = window();
  w.PanelBurner.SetVisible(false);
  w.PanelEQ.SetVisible(true);
  dialogs_.cancel_file_dialog();
  // The menu item switches the panels before it clicks the add button, so the burner panel shows
  // even though the dialog is cancelled.
  w.MenuAddFile.Click();
  EXPECT_TRUE(w.PanelBurner.Visible());
  EXPECT_FALSE(w.PanelEQ.Visible());
  EXPECT_EQ(dialogs_.pending_answers(), 0u);  // the add dialog was shown
}

}  // namespace
}  // namespace sorvin::app::testing
