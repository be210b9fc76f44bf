// The drive tray of the burner page: eject (the drive's CD-track rows leave the playlist, the tray
// opens), close (the tray closes and the drive is chosen afresh, so the burner page reads the new
// disc), and the tray lines of the message list.
// The tray is moved with START STOP UNIT on the drive's own transport from the drive registry, the one the
// burning engine and the CD reader use: a virtual drive's tray opened here or by the engine holds no disc
// until it is closed, and closing brings back the disc its folder holds.
#include <cstdint>

#include "app/conversion_components.h"
#include "app/form1_player.h"
#include "app/window_components.h"
#include "audio/cd/cd_in.h"
#include "platform/drives/drive_registry.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/screen.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

constexpr const char* kTrayClosing = "Closing disc tray, please wait!";
constexpr const char* kTrayClosed = "The disc tray is closed.";
constexpr const char* kProcessing = "Processing... please wait!";

// START STOP UNIT with LoEj: start 0 opens the tray, 1 closes it. A missing drive, a drive that cannot
// be opened or a tray that does not move is ignored, as the callers use no result.
void move_tray(char drive, bool close) {
  auto& registry = drives::drive_registry();
  const auto index = registry.index_of_letter(drive);
  if (!index) return;
  try {
    scsi::ScsiRequest request;
    request.cdb_length = 6;
    request.cdb[0] = 0x1B;
    request.cdb[4] = close ? 0x03 : 0x02;
    request.timeout_ms = 30'000;
    registry.transport(*index).execute(request);
  } catch (const std::exception&) {
  }
}

}  // namespace

// The CD route's reader while a track plays (or is paused), or a conversion's while it rips.
bool TForm1Player::cd_input_busy() {
  return (HasComponents() && Components().HasCdRoute() && Components().CdRoute().CDIn1.IsBusy()) || (HasConversion() && Conversion().CDIn1().IsBusy());
}

void TForm1Player::OpenCD(char Drive) { move_tray(Drive, false); }

void TForm1Player::CloseCD(char Drive) { move_tray(Drive, true); }

void TForm1Player::no_drive_message() {
  ShowMessage(std::string(kMsgNoDrive) +
              " Please install a virtual CD drive manager and make a virtual drive from a disc image folder "
              "(see SORVIN_VIRTUAL_DRIVES in the help file).");
}

void TForm1Player::tray_line(const std::string& text, Color color) {
  LBoxMessages.SetFontColor(color);
  LBoxMessages.Add(text);
}

void TForm1Player::SpBtnOpenDriveClick(Control&) {
  if (CBoxCD.ItemIndex() < 0) {
    no_drive_message();
    return;
  }
  if (BurnProgress || NextOrPrev) return;
  if (Ripping) {
    SpBtnStop.Click();  // stops the conversion; the tray stays
    return;
  }
  // A CD track that plays or is paused holds the CD reader: it is stopped first (the step below intends
  // that), so that the tray opens. A reader busy otherwise (a rip's) keeps the tray shut.
  if (cd_input_busy() && (CDPlay || CDPause)) SpBtnStop.Click();
  if (cd_input_busy()) return;
  const std::int64_t drive = CBoxCD.ItemIndex();
  bool removed = false;
  for (int row = LBoxCDdrive.Count() - 1; row >= 0; --row) {
    std::int64_t field = -1;
    if (!TryStrToInt64(LBoxCDdrive.Item(row), field) || field != drive) continue;  // "None": a file
    if (!removed && (CDPlay || CDPause)) SpBtnStop.Click();
    removed = true;
    for (ListBox* list : {&LBoxFiles, &LBoxShortCut, &LBoxCDdrive, &LBoxCDTracknr}) list->Delete(row);
  }
  OpenCD(DriveLetter);
  if (eject_keeps_report_ && LBoxMessages.Count() > 0) {
    LBoxMessages.Add(kTrayEjected);  // in the report's colour
  } else {
    LBoxMessages.Clear();
    tray_line(kTrayEjected, clMaroon);
  }
  LockBtns();
  if (removed && PlaylistCount() > 0) {
    Selected = 0;
    SelectPlaylistRow(0);
  }
}

void TForm1Player::SpBtnCloseDriveClick(Control&) {
  if (CBoxCD.ItemIndex() < 0) {
    no_drive_message();
    return;
  }
  if (BurnProgress || Ripping || cd_input_busy()) return;
  screen().SetCursor(Cursor::HourGlass);
  if (LBoxMessages.Count() > 0 && LBoxMessages.Item(LBoxMessages.Count() - 1) == kTrayEjected) LockBtns();
  tray_line(kTrayClosing, clRed);
  CloseCD(DriveLetter);
  wait_ticks(200);
  ChangeDrive();
  tray_line(kTrayClosed, clMaroon);
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::ChangeDrive() {
  if (BurnProgress || CBoxCD.Count() == 0) return;
  screen().SetCursor(Cursor::HourGlass);
  if (CBoxCD.Count() == 1) {
    wait_ticks(600);
    tray_line(kProcessing, clRed);
    CBoxCDChange(CBoxCD);
  } else {
    wait_ticks(200);
    const int chosen = CBoxCD.ItemIndex();
    CBoxCD.SetItemIndex(chosen == 0 ? 1 : chosen - 1);
    CBoxCDChange(CBoxCD);
    wait_ticks(600);
    tray_line(kProcessing, clRed);
    CBoxCD.SetItemIndex(chosen);
    CBoxCDChange(CBoxCD);
  }
  screen().SetCursor(Cursor::Default);
}

}  // namespace sorvin::app
