// The burn list: audio files and the audio entries of playlists, each with its lyrics data file, held in
// LBoxBurnList (names) and LBoxBurnShortCut (full paths) with one count and one selection; the remove
// and clear commands and the burner menu items.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/lyrics_data_file.h"
#include "platform/forms/screen.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Counted in characters, not bytes (see character_count), so a path of 128 characters is refused
// even when shorter in bytes.
constexpr std::size_t kMaxPathCharacters = 127;

constexpr const char* kAcceptedExtensions[] = {".wav", ".tta", ".ogg", ".flac", ".ape", ".mpc",
                                               ".wv",  ".mp3", ".wma", ".m4a",  ".aac"};

// The extension is lowercased before the compare, so "Song.FLAC" matches ".flac"; add_burn_file
// drops any other extension without a message.
bool accepted_extension(const std::string& path) {
  const std::string extension = LowerCase(ExtractFileExt(path));
  for (const char* accepted : kAcceptedExtensions) {
    if (extension == accepted) return true;
  }
  return false;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9, and A9 & C0 is
// 0x80, so it counts once.
std::size_t character_count(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The error_code overload reports a missing path or a failed lookup as false instead of throwing;
// a directory also gives false.
bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

// One audio path into both lists (refused with its box when too long), then its lyrics data file.
static void add_burn_file(TForm1Player& w, const std::string& path) {
  if (!accepted_extension(path)) return;
  const std::size_t length = character_count(path);
  if (length > kMaxPathCharacters) {
    ShowMessage("File name " + path + " too long (" + IntToStr(static_cast<std::int64_t>(length)) +
                " characters)! (127 characters maximum.)");
    return;
  }
  // Both lists always grow together, so row i of LBoxBurnList names the path at row i of
  // LBoxBurnShortCut; removal deletes the same rows from both.
  w.LBoxBurnShortCut.Add(path);
  w.LBoxBurnList.Add(ExtractFileName(path));
  w.sAddedFile = path;
  // The lyrics file goes in right after its audio file and skips the extension and length checks.
  const std::string lyrics = lyrics_companion(path);
  if (file_exists(lyrics)) {
    w.LBoxBurnShortCut.Add(lyrics);
    w.LBoxBurnList.Add(ExtractFileName(lyrics));
  }
}

void TForm1Player::SpBtnAddFilesClick(Control&) {
  OpenDlgAddFile.FileName.clear();
  // The destructor runs on every return below, early ones included, so the path list's selection
  // always follows the name list.
  struct SyncSelection {
    TForm1Player& w;
    ~SyncSelection() { w.LBoxBurnShortCut.SetItemIndex(w.LBoxBurnList.ItemIndex()); }
  } sync{*this};
  if (BurnProgress || !OpenDlgAddFile.Execute()) {
    return;
  }
  if (!file_exists(OpenDlgAddFile.FileName)) {
    return;
  }
  screen().SetCursor(Cursor::HourGlass);
  const std::vector<std::string> chosen = OpenDlgAddFile.Files.empty()
                                              ? std::vector<std::string>{OpenDlgAddFile.FileName}
                                              : OpenDlgAddFile.Files;
  // Filter 1 takes the chosen files as audio files; filter 2 reads them as .slist playlists.
  if (OpenDlgAddFile.FilterIndex == 1) {
    for (const std::string& path : chosen) add_burn_file(*this, path);
  } else if (OpenDlgAddFile.FilterIndex == 2) {
    // Every chosen playlist is checked before any is added. Refusing a file for the burn list leaves the
    // player's playlist and its changed mark alone.
    std::vector<std::vector<std::string>> playlists;
    for (const std::string& path : chosen) {
      if (LowerCase(ExtractFileExt(path)) != ".slist") continue;
      std::optional<std::vector<std::string>> lines = ReadPlaylistFile(path);
      // One unreadable playlist ends the command before any playlist is added; the cursor is reset
      // here because this return skips the reset at the end.
      if (!lines) {
        screen().SetCursor(Cursor::Default);
        return;
      }
      playlists.push_back(std::move(*lines));
    }
    for (std::vector<std::string>& lines : playlists) {
      LBoxLoadList.SetItems(std::move(lines));
      // Only the first half of a playlist's lines are taken as paths: 10 lines give items 0 to 4,
      // and 11 lines also give 5.
      const int paths = LBoxLoadList.Count() / 2;
      for (int i = 0; i < paths; ++i) add_burn_file(*this, LBoxLoadList.Item(i));
    }
  }
  // LBoxLoadList only serves as a scratch list for the playlist lines.
  LBoxLoadList.Clear();
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
  GetFileSize();
  LBoxBurnList.SetItemIndex(0);
  LBoxBurnShortCut.SetItemIndex(0);
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::SpBtnBurnCloseFileClick(Control&) {
  if (BurnProgress || LBoxBurnList.Count() == 0) {
    return;
  }
  // The old selection is put back after deletion, so the selection stays near the removed rows.
  const int old_index = LBoxBurnList.ItemIndex();
  std::vector<int> rows = LBoxBurnList.SelectedRows();
  if (rows.empty()) {
    return;  // nothing selected: nothing to remove
  }
  // Deleting from the last row back keeps the rows still to delete in place when they come in
  // ascending order: with rows 2 and 5, row 5 goes first, then row 2.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    LBoxBurnList.Delete(*row);
    LBoxBurnShortCut.Delete(*row);
  }
  LBoxBurnList.SetItemIndex(old_index);
  // When the old index no longer fits the shorter list, the index reads back negative and the
  // first row is chosen instead.
  if (LBoxBurnList.ItemIndex() < 0) LBoxBurnList.SetItemIndex(0);
  LBoxBurnShortCut.SetItemIndex(LBoxBurnList.ItemIndex());
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
  GetFileSize();
}

void TForm1Player::SpBtnClearClick(Control&) {
  if (!BurnProgress) {
    LBoxBurnList.Clear();
    LBoxBurnShortCut.Clear();
    // While a burn runs, the lists and the size total stay; only the messages are cleared.
    TotAddSize = 0;
  }
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
}

void TForm1Player::LBoxBurnListClick(Control&) { LBoxBurnShortCut.SetItemIndex(LBoxBurnList.ItemIndex()); }

void TForm1Player::LBoxBurnListKeyUp(Control&, std::uint16_t&, ShiftState) {
  LBoxBurnShortCut.SetItemIndex(LBoxBurnList.ItemIndex());
}

namespace {
// Clicking the page's own button makes each menu item go through that button's handler and its
// checks, with the burner panel shown instead of the EQ panel.
void show_burner_and_click(TForm1Player& w, SpeedButton& button) {
  w.PanelEQ.SetVisible(false);
  w.PanelBurner.SetVisible(true);
  button.Click();
}
}  // namespace

void TForm1Player::MenuAddFileClick(Control&) { show_burner_and_click(*this, SpBtnAddFiles); }
void TForm1Player::MenuBuildISOClick(Control&) { show_burner_and_click(*this, SpBtnBuildISO); }
void TForm1Player::MenuBurnISOClick(Control&) { show_burner_and_click(*this, SpBtnBurnISO); }
void TForm1Player::MenuTestWriteClick(Control&) { show_burner_and_click(*this, SpBtnTestWrt); }
void TForm1Player::MenuBurnFilesClick(Control&) { show_burner_and_click(*this, SpBtnBurn); }
void TForm1Player::MenuAbortBurnerClick(Control&) { show_burner_and_click(*this, SpBtnAbortBurn); }
void TForm1Player::MenuQuickEraseClick(Control&) { show_burner_and_click(*this, SpBtnQuickErase); }

}  // namespace sorvin::app
