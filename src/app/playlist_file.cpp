// The ".slist" playlist file: SaveList, the drive-field check, the common reader and LoadStrtFile.
// For N entries the file holds 2N lines: the N full paths, then the N drive fields ("None" for a file,
// the optical drive's index for a CD track). Written as UTF-8 without a byte-order mark, CR LF; a path line
// that was read in the old code page and is still in the list is written back as the bytes it was read from,
// so a save changes no line the user did not change.
#include <filesystem>
#include <system_error>

#include "app/file_lines.h"
#include "app/form1_player.h"
#include "platform/forms/screen.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

bool path_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

void TForm1Player::SelectPlaylistRow(int index) {
  for (ListBox* list : {&LBoxFiles, &LBoxShortCut, &LBoxCDdrive, &LBoxCDTracknr}) {
    list->SetItemIndex(index);
  }
}

void TForm1Player::append_entry(std::string display, std::string path, std::string drive, std::string track) {
  LBoxShortCut.Add(std::move(path));
  LBoxCDdrive.Add(std::move(drive));
  LBoxCDTracknr.Add(std::move(track));
  LBoxFiles.Add(std::move(display));
}

void TForm1Player::SaveList() {
  StringList file(LBoxShortCut.Items());
  for (const std::string& drive : LBoxCDdrive.Items()) {
    file.Add(drive);
  }
  file.set_line_bytes(playlist_line_bytes_);
  save_text_file(file, ChangeFileExt(SaveListDlg.FileName, ".slist"));
  ListChange = false;
}

bool TForm1Player::ValidPlaylistLines(const std::vector<std::string>& lines) const {
  return valid_playlist_lines(lines);
}

void TForm1Player::AppendPlaylistLines(const std::vector<std::string>& lines) {
  for (PlaylistRow& row : playlist_rows(lines)) {
    // A line read in the old code page names its file by its text, unless only its bytes name one (a file
    // whose name on disk is in that code page): then the entry plays the file the bytes name, and the list
    // shows the name as its text.
    if (const std::string* bytes = playlist_line_bytes_.bytes_of(row.path);
        bytes != nullptr && !path_exists(row.path) && path_exists(*bytes)) {
      row.path = *bytes;
    }
    sExt = LowerCase(ExtractFileExt(row.path));
    append_entry(std::move(row.display), std::move(row.path), std::move(row.drive), std::move(row.track));
  }
}

std::optional<std::vector<std::string>> TForm1Player::ReadPlaylistFile(const std::string& file) {
  StringList lines;
  try {
    lines.LoadFromFile(file, kPlaylistFileLimits);
  } catch (const ETextFileRefused& refused) {
    ShowMessage(std::string(kMsgInvalidPlaylist) + " " + refused.reason());
    return std::nullopt;
  }
  if (!ValidPlaylistLines(lines.lines())) {
    ShowMessage(kMsgInvalidPlaylist);
    return std::nullopt;
  }
  playlist_line_bytes_.merge(lines.line_bytes());
  return lines.lines();
}

void TForm1Player::LoadStrtFile() {
  // A start playlist that is not there is named, so that the empty list has a reason; one that is there but
  // is no file to read (a named pipe, a link to a device) is refused by the reader with what it is.
  if (!path_exists(sStrtFileName)) {
    ShowMessage("The file \"" + ExtractFileName(sStrtFileName) + "\" could not be found! (" + sStrtFileName +
                ")");
    return;
  }
  wait_ticks(100);
  if (LowerCase(ExtractFileExt(sStrtFileName)) != ".slist") {
    ShowMessage(kMsgInvalidPlaylist);
    LoadStartFile = false;
    return;
  }
  std::optional<std::vector<std::string>> lines = ReadPlaylistFile(sStrtFileName);
  if (!lines) {
    // The list and its unsaved-changes mark stay as they were: refusing a file must not make a later
    // close drop the user's changes without asking.
    return;
  }
  LBoxLoadList.SetItems(std::move(*lines));
  screen().SetCursor(Cursor::HourGlass);
  AppendPlaylistLines(LBoxLoadList.Items());
  sListName = sStrtFileName;
  ListOpened = true;
  LBoxLoadList.Clear();
  screen().SetCursor(Cursor::Default);
  if (PlaylistCount() > 0) {
    if (Selected < 0) {
      Selected = 0;
    }
    SelectPlaylistRow(Selected);
    LBoxFiles.SetFocus();
  }
  LoadStartFile = false;
}

}  // namespace sorvin::app
