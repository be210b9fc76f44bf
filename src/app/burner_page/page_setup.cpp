// The burner page's bindings, the engine's start values and its set-up at start and release at close.
#include "app/form1_player.h"
#include "burner/engine/disc_burner.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::bind_burner_page() {
  // Start values of the window's engine.
  Burner->SetBurnProof(false);
  Burner->SetFinalizeDisc(true);
  Burner->SetVolumeID("SorvinDisc");
  Burner->SetCacheSize(128);
  Burner->SetUDFBridge(false);
  Burner->OnWriteDone = [this](void* sender, std::uint8_t device, bool failed) { BurnerWriteDone(sender, device, failed); };
  Burner->OnEraseDone = [this](void* sender, std::uint8_t device, bool failed) { BurnerEraseDone(sender, device, failed); };
  Burner->OnVerifyDone = [this](void* sender, std::uint8_t device, std::int32_t file, bool failed) {
    BurnerVerifyDone(sender, device, file, failed);
  };

  // After shut-down has freed the engine nothing of the page runs any more.
  auto page = [this](void (TForm1Player::*handler)(Control&)) {
    return [this, handler](Control& sender) {
      if (Burner) (this->*handler)(sender);
    };
  };
  SpBtnAbortBurn.OnClick = page(&TForm1Player::SpBtnAbortBurnClick);
  SpBtnBurn.OnClick = page(&TForm1Player::SpBtnBurnClick);
  SpBtnBurnISO.OnClick = page(&TForm1Player::SpBtnBurnISOClick);
  SpBtnInfo.OnClick = page(&TForm1Player::SpBtnInfoClick);
  SpBtnTestWrt.OnClick = page(&TForm1Player::SpBtnTestWrtClick);
  SpBtnVerify.OnClick = page(&TForm1Player::SpBtnVerifyClick);
  SpBtnAddFiles.OnClick = page(&TForm1Player::SpBtnAddFilesClick);
  SpBtnBurnCloseFile.OnClick = page(&TForm1Player::SpBtnBurnCloseFileClick);
  SpBtnClear.OnClick = page(&TForm1Player::SpBtnClearClick);
  SpBtnBuildISO.OnClick = page(&TForm1Player::SpBtnBuildISOClick);
  SpBtnQuickErase.OnClick = page(&TForm1Player::SpBtnQuickEraseClick);
  SpBtnFullErase.OnClick = page(&TForm1Player::SpBtnFullEraseClick);
  MenuAddFile.OnClick = page(&TForm1Player::MenuAddFileClick);
  MenuQuickErase.OnClick = page(&TForm1Player::MenuQuickEraseClick);
  MenuBuildISO.OnClick = page(&TForm1Player::MenuBuildISOClick);
  MenuBurnISO.OnClick = page(&TForm1Player::MenuBurnISOClick);
  MenuTestWrite.OnClick = page(&TForm1Player::MenuTestWriteClick);
  MenuBurnFiles.OnClick = page(&TForm1Player::MenuBurnFilesClick);
  MenuAbortBurner.OnClick = page(&TForm1Player::MenuAbortBurnerClick);
  CBoxBurnDrive.OnChange = page(&TForm1Player::CBoxBurnDriveChange);
  LBoxBurnList.MultiSelect = true;
  LBoxBurnList.OnClick = page(&TForm1Player::LBoxBurnListClick);
  LBoxBurnList.OnKeyUp = [this](Control& sender, std::uint16_t& key, ShiftState shift) {
    LBoxBurnListKeyUp(sender, key, shift);
  };
  TimerWrite.OnTimer = [this](Timer& sender) {
    if (Burner) TimerWriteTimer(sender);
  };
  TimerErase.OnTimer = [this](Timer& sender) {
    if (Burner) TimerEraseTimer(sender);
  };
}

void TForm1Player::SetUpBurner() {
  CBoxBurnDrive.Clear();
  // Without a temporary folder no trace log is written (never into the current folder).
  Burner->InitializeASPI(false, "", ProgramFiles::temp_file(sTempDir, "Sorvin4Burner.log"));
  Burner->set_part_file_records(sTempDir);
  if (devices().has_drive_layer()) {
    for (std::uint16_t i = 0; i < Burner->DeviceCount(); ++i) {
      CBoxBurnDrive.Add(Burner->GetDeviceName(static_cast<std::uint8_t>(i)));
    }
  }
  CBoxBurnDrive.Add("Save as ISO Image.");
  CBoxBurnDrive.SetItemIndex(0);
  // The image entry leaves the engine without a drive until the user picks one.
  const int image_entry = CBoxBurnDrive.Count() - 1;
  Burner->SelectDevice(static_cast<std::uint8_t>(image_entry));
  CBoxBurnDrive.SetItemIndex(image_entry);
  Burner->UnlockDrive();
  Burner->SetTestWrite(false);
  Burner->SetUDFBridge(true);
  Burner->SetFinalizeDisc(true);
  Burner->SetJolietFileSystem(true);
}

void TForm1Player::FreeBurner() {
  if (!Burner) {
    return;
  }
  Burner->ClearAll();
  Burner->OnEraseDone = nullptr;
  Burner->OnVerifyDone = nullptr;
  Burner->OnWriteDone = nullptr;
  Burner.reset();  // waits for a job's threads (none runs: closing waited for the job's end)
}

}  // namespace sorvin::app
