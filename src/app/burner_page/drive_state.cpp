// The burner page's reading of the drive and the disc: the enabled commands and state lines of
// CheckBurnerDev, the engine's drive following the drive choice, the disc check, the size and free-space
// lines and the drive information listing.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "burner/engine/disc_burner.h"
#include "app/burner_page/burner_texts.h"
#include "platform/drives/drive_registry.h"
#include "platform/exec/tick_clock.h"
#include "platform/forms/screen.h"
#include "platform/scsi/scsi_transport.h"
#include "platform/text/number_rules.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;
using burner_page::format_number;

namespace {

double mebibytes_of_blocks(std::uint32_t blocks) { return static_cast<double>(blocks) / 512.0; }

// A formatted DVD+RW, DVD-RAM or BD-RE (and DVD-RW in restricted overwrite) is written in place from
// sector 0: the one session such a disc reports says nothing about free room.
bool overwritable(burner::TMedium medium) {
  using namespace burner;
  return medium == mtDVDPLUSRW || medium == mtDVDRAM || medium == mtBDRE || medium == mtDVDRWRO;
}

// Whether the selected drive writes any medium: the write bits of its capability page, or a write
// capability of its feature list. A drive that writes but cannot test-write burns for real; only its test
// write is refused (by the test-write command, with its box).
bool drive_writes(burner::TDiscBurner& burner) {
  if (burner.DeviceIsBurner()) return true;
  for (std::uint8_t id = 21; id <= 32; ++id) {
    if (burner.DeviceCan(id)) return true;
  }
  return false;
}

}  // namespace

void TForm1Player::burner_line(const std::string& text) { LBoxMessages.Add(text); }

void TForm1Player::burner_status_line() {
  const std::string text = burner_page::status_text(Burner->ComponentStatus());
  if (LBoxMessages.Count() == 0 || LBoxMessages.Item(LBoxMessages.Count() - 1) != text) {
    LBoxMessages.Add(text);
  }
}

std::string TForm1Player::drive_item() const { return CBoxCD.Text(); }

bool TForm1Player::sessions_block_writing() {
  return Burner->SessionsOnDisc() > 0 && !overwritable(Burner->DiscIs());
}

namespace {

constexpr const char* kLeftOpen = "The disc holds a session that an interrupted burn left open.";
constexpr const char* kNotBlank = "The inserted disc already holds sessions; Sorvin burner writes blank discs only.";

}  // namespace

void TForm1Player::disc_not_empty_box() {
  std::string text = "The disc in " + drive_item() + " is not empty. Please insert a writable disc and try again.";
  if (Burner->LastSessionInterrupted()) text += std::string("\n") + kLeftOpen;
  ShowMessage(text);
}

void TForm1Player::burner_free_space_line() {
  if (!Burner->Writable() || sessions_block_writing()) {
    burner_line("Writable free disc space: 0MB");
  } else {
    burner_line("Writable free disc space: " + format_number(mebibytes_of_blocks(Burner->FreeBlocksOnDisc()), 2, true) +
                "MB");
  }
}

void TForm1Player::CheckBurnerDev() {
  if (BurnProgress || !Burner) {
    return;
  }
  screen().SetCursor(Cursor::HourGlass);
  if (!UpdateProg) {
    LBoxMessages.Clear();
  }
  CheckDisc();
  if (drive_writes(*Burner)) {
    PanelAbort.SetEnabled(false);
    MenuAbortBurner.SetEnabled(false);
    for (Control* panel : {&PanelEraseBtns, &PanelEjectBtns, &PanelISOBtns, &PanelBurnBtns}) panel->SetEnabled(true);
    for (MenuItem* item : {&MenuAddFile, &MenuQuickErase, &MenuBuildISO, &MenuBurnISO, &MenuTestWrite, &MenuBurnFiles}) {
      item->SetEnabled(true);
    }
    if (!Burner->TestUnitReady()) {
      LBoxMessages.SetFontColor(clRed);
      burner_status_line();
      burner_line("Drive empty or tray ejected.");
      burner_line("Only ISO image file building possible.");
    } else if (Burner->SessionsOnDisc() > 0 && Burner->Erasable()) {
      LBoxMessages.SetFontColor(clMaroon);
      burner_status_line();
    } else if (Burner->SessionsOnDisc() > 0 || !Burner->Writable()) {
      // A disc with sessions that can take more (or with one an interrupted burn left open) is writable to
      // the drive, not to this page, which burns blank discs only: the line says which it is.
      LBoxMessages.SetFontColor(clRed);
      if (Burner->LastSessionInterrupted()) {
        burner_line(kLeftOpen);
      } else if (Burner->Writable()) {
        burner_line(kNotBlank);
      } else {
        burner_line("The inserted disc is not writable.");
      }
      burner_line("Only ISO image file building is possible.");
    } else {
      LBoxMessages.SetFontColor(clMaroon);
      burner_status_line();
    }
  } else {
    for (Control* panel : {&PanelAbort, &PanelEraseBtns, &PanelBurnBtns}) panel->SetEnabled(false);
    PanelEjectBtns.SetEnabled(true);
    PanelISOBtns.SetEnabled(true);
    for (MenuItem* item : {&MenuAbortBurner, &MenuQuickErase, &MenuBurnISO, &MenuTestWrite, &MenuBurnFiles}) {
      item->SetEnabled(false);
    }
    MenuAddFile.SetEnabled(true);
    MenuBuildISO.SetEnabled(true);
    LBoxMessages.SetFontColor(clRed);
    burner_status_line();
    burner_line("Virtual or not supported optical drive.");
    burner_line("Only ISO image file building possible.");
  }
  if (CBoxCD.Count() <= 0) {
    LBoxMessages.Clear();
    PanelEjectBtns.SetEnabled(false);
    LockBtns();
    LBoxMessages.SetFontColor(clRed);
    burner_line(kMsgNoDrive);
    burner_line("Burner is not ready!");
  }
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::CBoxBurnDriveChange(Control&) {
  const int index = CBoxBurnDrive.ItemIndex();
  if (index < 0 || index == CBoxBurnDrive.Count() - 1) {
    return;  // the image entry
  }
  Burner->SelectDevice(static_cast<std::uint8_t>(index));
  if (Burner->DeviceIsBurner()) {
    CheckBurnerDev();
    return;
  }
  for (Control* panel : {&PanelAbort, &PanelEraseBtns, &PanelEjectBtns, &PanelBurnBtns}) panel->SetEnabled(false);
  const bool any_drive = CBoxCD.Count() > 0;
  PanelISOBtns.SetEnabled(any_drive);
  MenuAddFile.SetEnabled(any_drive);
  for (MenuItem* item : {&MenuAbortBurner, &MenuQuickErase, &MenuBuildISO, &MenuBurnISO, &MenuTestWrite, &MenuBurnFiles}) {
    item->SetEnabled(false);
  }
}

void TForm1Player::UpdateControls(bool Enabled) { CBoxBurnDrive.SetEnabled(Enabled); }

void TForm1Player::CheckDisc() {
  const std::string item = CBoxCD.Text();
  if (item.size() <= 16) {
    DiscInDrv = false;  // no drive selected
    return;
  }
  DriveLetter = item[16];
  if (drives::drive_registry().index_of_letter(DriveLetter)) {
    DriveOK = true;
  }
  DiscInDrv = DiskInDrive(DriveLetter);
}

// TEST UNIT READY on the drive of the letter: only "medium not present" (or no answer) means no disc; a
// drive that reports the disc changed or still becoming ready holds one.
bool TForm1Player::DiskInDrive(char Letter) {
  if (Letter >= 'a' && Letter <= 'z') {
    Letter = static_cast<char>(Letter - 'a' + 'A');
  }
  if (Letter < 'A' || Letter > 'Z') {
    throw EConvertError("Not valid disc drive ID");
  }
  auto& registry = drives::drive_registry();
  const auto index = registry.index_of_letter(Letter);
  if (!index) {
    return false;
  }
  try {
    scsi::ScsiRequest request;  // TEST UNIT READY: opcode 00h, six zero bytes
    request.cdb_length = 6;
    request.timeout_ms = 10'000;
    const scsi::ScsiReply reply = registry.transport(*index).execute(request);
    if (!reply.delivered) return false;
    return reply.ok() || !(reply.sense_key() == 0x02 && reply.asc() == 0x3A);
  } catch (const std::exception&) {
    return false;  // a drive that cannot be opened holds no disc we can use
  }
}

void TForm1Player::GetFileSize() {
  CheckBurnerDev();
  TotAddSize = 0;
  for (const std::string& path : LBoxBurnShortCut.Items()) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error) continue;
    const auto status = std::filesystem::status(absolute, error);
    if (error || !std::filesystem::exists(status)) continue;
    if (std::filesystem::is_regular_file(status)) {
      const auto bytes = std::filesystem::file_size(absolute, error);
      if (!error) TotAddSize += static_cast<double>(bytes) / 1024.0 / 1024.0;
    }
  }
  if (TotAddSize > 0) {
    burner_free_space_line();
    burner_line("Required writable free disc space about: " + format_number(TotAddSize * 1.0019, 2, true) + "MB");
    burner_line("Sum of added files: " + IntToStr(LBoxBurnList.Count()));
  }
}

void TForm1Player::GetISOSize() {
  const std::string file = BldISO ? temp_image() : OpenDlgISO.FileName;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  SizeISOMB = error ? 0.0 : static_cast<double>(bytes) / 1024.0 / 1024.0;
  DeleteFileIfExists(temp_image());
  if (SizeISOMB > 0) {
    burner_free_space_line();
    burner_line("Requied writable free disc space: " + format_number(SizeISOMB, 2, true) + "MB");
    LBoxMessages.SetFontColor(clTeal);
  }
}

void TForm1Player::SpBtnInfoClick(Control&) {
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
  using burner_page::bool_text;
  const auto speed = [](std::uint16_t kbps) { return " " + format_number(kbps, 0, true) + " KB/s"; };
  burner_line("Is TestUnitReady? " + bool_text(Burner->TestUnitReady()));
  burner_line("");
  burner_line("DISC IN DRIVE IS " + burner_page::medium_name(Burner->DiscIs()));
  burner_line("IS DISC Erasable? " + bool_text(Burner->Erasable()));
  burner_line("IS DISC Writable? " + bool_text(Burner->Writable()));
  burner_line("SessionsOnDisc: " + IntToStr(Burner->SessionsOnDisc()));
  burner_line("GetTotalBlocksOnDisc: " + format_number(mebibytes_of_blocks(Burner->TotalBlocksOnDisc()), 2, true) + " MB");
  burner_line("GetFreeBlocksOnDisc: " + format_number(mebibytes_of_blocks(Burner->FreeBlocksOnDisc()), 2, true) + " MB");
  burner_line("GetMaxWriteSpeed: " + speed(Burner->MaxWriteSpeed()));
  burner_line("GetReadSpeed: " + speed(Burner->ReadSpeed()));
  burner_line("GetWriteSpeed: " + speed(Burner->WriteSpeed()));
  burner_line("");
  burner_line("GetDeviceMaxReadSpeed: " + speed(Burner->DeviceMaxReadSpeed()));
  burner_line("GetDeviceMaxWriteSpeed: " + speed(Burner->DeviceMaxWriteSpeed()));
  static constexpr std::pair<std::uint8_t, const char*> kCapabilities[] = {
      {41, "DC_TEST_WRITE"},   {42, "DC_UNDERRUNPROTECTION"}, {1, "READ_CDR"},         {2, "READ_CDRW"},
      {3, "READ_DVDRAM"},      {4, "READ_DVDR"},              {5, "READ_DVDRW"},       {6, "READ_DVDPLUSR"},
      {8, "READ_DVDPLUSRDL"},  {7, "READ_DVDPLUSRW"},         {9, "READ_HDDVDROM"},    {10, "READ_HDDVDR"},
      {11, "READ_HDDVDRAM"},   {12, "READ_BDROM"},            {13, "READ_BDR"},        {14, "READ_BDRE"},
      {21, "WRITE_CDR"},       {22, "WRITE_CDRW"},            {23, "WRITE_DVDRAM"},    {24, "WRITE_DVDR"},
      {25, "WRITE_DVDRW"},     {26, "WRITE_DVDPLUSR"},        {28, "WRITE_DVDPLUSRDL"}, {27, "WRITE_DVDPLUSRW"},
      {29, "WRITE_HDDVDR"},    {30, "WRITE_HDDVDRAM"},        {31, "WRITE_BDR"},       {32, "WRITE_BDRE"},
  };
  for (const auto& [id, name] : kCapabilities) {
    burner_line(std::string("DEVICE CAPABLE OF ") + name + "? " + bool_text(Burner->DeviceCan(id)));
  }
}

void TForm1Player::begin_job_clock() { job_started_ms_ = tick_clock().GetTickCount(); }

std::uint32_t TForm1Player::job_elapsed_ms() const { return tick_clock().GetTickCount() - job_started_ms_; }

}  // namespace sorvin::app
