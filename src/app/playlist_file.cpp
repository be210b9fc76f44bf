// The ".slist" playlist file: SaveList, the drive-field check, the common reader and LoadStrtFile.
// For N entries the file holds 2N lines: the N full paths, then the N drive fields ("None" for a file,
// the optical drive's index for a CD track). Written as UTF-8 without a byte-order mark, CR LF.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "platform/forms/screen.h"
#include "platform/text/delphi.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Characters 8 and 9 of "X:\TrackNN.cda" are the track digits.
constexpr std::size_t kCdaTrackDigits = 8;

bool is_drive_field(const std::string& line) {
  static constexpr const char* kFields[] = {"None", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (const char* field : kFields) {
    if (line == field) return true;
  }
  return false;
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
  file.SaveToFile(ChangeFileExt(SaveListDlg.FileName, ".slist"));
  ListChange = false;
}

// Every line of the second half must be a drive field; an odd line count leaves the last line checked
// but not loaded. A ".cda" path must also be long enough for the track digits the reader takes (a
// shorter one marks a damaged file, which is refused as a whole rather than read past its end).
bool TForm1Player::ValidPlaylistLines(const std::vector<std::string>& lines) const {
  const std::size_t half = lines.size() / 2;
  for (std::size_t i = half; i < lines.size(); ++i) {
    if (!is_drive_field(lines[i])) return false;
  }
  for (std::size_t i = 0; i < half; ++i) {
    if (LowerCase(ExtractFileExt(lines[i])) == ".cda" && lines[i].size() < kCdaTrackDigits + 2) return false;
  }
  return true;
}

void TForm1Player::AppendPlaylistLines(const std::vector<std::string>& lines) {
  const std::size_t half = lines.size() / 2;
  for (std::size_t i = 0; i < half; ++i) {
    const std::string& path = lines[i];
    sExt = LowerCase(ExtractFileExt(path));
    if (sExt != ".cda") {
      append_entry(ExtractFileName(path), path, lines[half + i], "0");
    } else {
      const std::string track = path.substr(kCdaTrackDigits, 2);
      append_entry("Drive " + path.substr(0, 1) + " - Track" + track, path, lines[half + i], track);
    }
  }
}

void TForm1Player::LoadStrtFile() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(sStrtFileName, error)) {
    return;
  }
  wait_ticks(100);
  if (LowerCase(ExtractFileExt(sStrtFileName)) != ".slist") {
    ShowMessage(kMsgInvalidPlaylist);
    LoadStartFile = false;
    return;
  }
  StringList file;
  file.LoadFromFile(sStrtFileName);
  LBoxLoadList.SetItems(file.lines());
  if (!ValidPlaylistLines(LBoxLoadList.Items())) {
    // The list and its unsaved-changes mark stay as they were: refusing a file must not make a later
    // close drop the user's changes without asking.
    LBoxLoadList.Clear();
    ShowMessage(kMsgInvalidPlaylist);
    return;
  }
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
