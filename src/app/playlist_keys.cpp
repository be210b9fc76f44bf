// Ctrl, then A, in the playlist box copies every file entry (and its lyrics data file) to the burn list.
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

constexpr std::size_t kMaxBurnPathCharacters = 127;

std::size_t character_count(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

void TForm1Player::LBoxFilesKeyDown(Control&, std::uint16_t& Key, ShiftState) {
  if (Key == VK_CONTROL && !BurnProgress) {
    SelectAll = true;
  }
}

void TForm1Player::LBoxFilesKeyUp(Control&, std::uint16_t& Key, ShiftState) {
  // Only the command itself clears the arming: releasing Ctrl first still lets a later A run it.
  if (Key != 'A' || !SelectAll || BurnProgress) {
    return;
  }
  SelectAll = false;
  for (int i = 0; i < PlaylistCount(); ++i) {
    if (LBoxCDdrive.Item(i) != "None") {
      continue;
    }
    screen().SetCursor(Cursor::HourGlass);
    const std::string& path = LBoxShortCut.Item(i);
    const std::size_t length = character_count(path);
    if (length > kMaxBurnPathCharacters) {
      ShowMessage("File name " + path + " too long (" + IntToStr(static_cast<std::int64_t>(length)) +
                  " characters)! (127 characters maximum.)");
      continue;
    }
    LBoxBurnShortCut.Add(path);
    LBoxBurnList.Add(ExtractFileName(path));
    const std::string companion = lyrics_companion(path);
    std::error_code error;
    if (std::filesystem::is_regular_file(companion, error)) {
      LBoxBurnShortCut.Add(companion);
      LBoxBurnList.Add(ExtractFileName(companion));
    }
  }
  PanelEQ.SetVisible(false);
  PanelBurner.SetVisible(true);
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
  GetFileSize();
  LBoxBurnList.SetItemIndex(0);
  LBoxBurnShortCut.SetItemIndex(0);
  screen().SetCursor(Cursor::Default);
}

}  // namespace sorvin::app
