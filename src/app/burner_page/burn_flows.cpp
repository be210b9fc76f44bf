// The burn and image flows: the burn list into the engine's layout, building an image file, writing an
// image file to a blank disc, and writing the burn list in two passes (the first builds a temporary
// image only to learn the size the disc must hold), for real or as a test write.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "burner/engine/disc_burner.h"
#include "app/burner_page/burner_texts.h"
#include "platform/forms/screen.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Upper limit on a burn-list path's length in characters as counted by character_count; a longer
// path is announced in a message box and skipped, not added to the layout.
constexpr std::size_t kMaxItemCharacters = 127;
// Image size in MiB at or above which SpBtnBurnISOClick refuses to write an image file.
constexpr double kMaxImageMiB = 4701;

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each multi-byte character
// counts once: "aé" is 3 bytes but 2 characters.
std::size_t character_count(const std::string& utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The error_code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

// Every burn-list entry the layout does not take is named in red with the reason: a folder the engine
// refuses, and also whatever it leaves out (a file gone from its place or of the same name as another, a
// file or folder the user may not read, a link leading out of the folder added), so nothing is left off a
// disc without a word.
void TForm1Player::AddFilesToCDLayout() {
  for (const std::string& path : LBoxBurnShortCut.Items()) {
    const std::size_t length = character_count(path);
    if (length > kMaxItemCharacters) {
      ShowMessage("Item name " + path + " too long (" + IntToStr(static_cast<std::int64_t>(length)) +
                  " characters)! (127 characters maximum.)");
      continue;
    }
    // The count taken before inserting lets only the left-out entries added by this path's insert
    // be reported below.
    const std::size_t left_out_before = Burner->LeftOut().size();
    std::error_code error;
    bool refused = false;
    if (std::filesystem::is_directory(path, error)) {
      // A folder is inserted recursively with the "*.*" mask, and the folder counts as refused
      // when InsertDir returns null.
      refused = Burner->InsertDir("\\", path, "*.*", true, chkSavePath.Checked()) == nullptr;
    } else {
      refused = Burner->InsertFile("\\", path).kind != burner::InsertResult::Kind::Entry;
    }
    const auto& left_out = Burner->LeftOut();
    bool named = false;
    // Each entry the engine left out while inserting this path gets its own red line pair with the
    // engine's description.
    for (std::size_t i = left_out_before; i < left_out.size(); ++i) {
      LBoxMessages.SetFontColor(clRed);
      burner_line("Failed to add file to disc layout.");
      burner_line(burner::describe(left_out[i]));
      named = true;
    }
    // The bare path is printed only for a refusal that left no left-out entry, so a refusal is
    // never silent and never reported twice.
    if (refused && !named) {
      LBoxMessages.SetFontColor(clRed);
      burner_line("Failed to add file to disc layout.");
      burner_line(path);
    }
  }
}

void TForm1Player::SetSelectedWriteSpeed() { Burner->SetDeviceSpeed(0, 0); }

void TForm1Player::Burn(Control&) {
  bool started = false;
  // The last item of CBoxBurnDrive selects building an image file instead of writing to a drive;
  // GetRequiredSpace and SpBtnBuildISOClick select it before calling here.
  if (CBoxBurnDrive.ItemIndex() == CBoxBurnDrive.Count() - 1) {
    // An image is written into a part folder recorded in the temporary folder, so that a kill leaves
    // nothing behind (and the first pass's temporary image lives there): without the folder none is built.
    const std::string refusal = temp_refusal();
    // A non-empty refusal skips Prepare and BuildISOImage, so started stays false and the refusal
    // text is reported in place of the engine's error.
    if (refusal.empty()) {
      screen().SetCursor(Cursor::HourGlass);
      Burner->Prepare();
      started = Burner->BuildISOImage(sISOFileName);
    }
    if (started) {
      write_pending_ = true;
      ProgressBurner.SetBarColor(burner_page::kImageBarColor);
      TimerWrite.SetTag(0);
      begin_job_clock();
      TimerWrite.SetEnabled(true);
      UpdateControls(false);
      LockBtns();
      PanelAbort.SetEnabled(true);
      MenuAbortBurner.SetEnabled(true);
      PanelEjectBtns.SetEnabled(false);
      // During the size pass (BldISO) no start line is written; burn_list_command writes its own
      // lines once the build has started.
      if (!BldISO) {
        LBoxMessages.SetFontColor(clTeal);
        burner_line("Building ISO image file. Start.");
      }
    } else {
      screen().SetCursor(Cursor::Default);
      LBoxMessages.SetFontColor(clRed);
      // The failure wording follows BldISO: the size pass reports a failed space check, and a
      // plain image build reports a failed build.
      burner_line(std::string(BldISO ? "Geting required free disc space failed. Error: "
                                     : "Building ISO image file failed. Error: ") +
                  (refusal.empty() ? Burner->ErrorString() : refusal));
    }
  } else {
    SetSelectedWriteSpeed();
    LblMaxSpeed.SetCaption(IntToStr(Burner->WriteSpeed()) + " kB/s");
    screen().SetCursor(Cursor::HourGlass);
    Burner->Prepare();
    started = Burner->Burn();
    if (started) {
      write_pending_ = true;
      ProgressBurner.SetBarColor(burner_page::kDiscBarColor);
      TimerWrite.SetTag(0);
      begin_job_clock();
      UpdateControls(false);
      TimerWrite.SetEnabled(true);
      LockBtns();  // the abort button stays locked while writing to a disc
      PanelEjectBtns.SetEnabled(false);
      LBoxMessages.SetFontColor(clTeal);
      burner_line("Writing to disc. Start.");
    } else {
      screen().SetCursor(Cursor::Default);
      LBoxMessages.SetFontColor(clRed);
      burner_line("Writing to disc failed. Error: " + Burner->ErrorString());
    }
  }
  // Resetting the job flags on failure is what callers test afterwards: SpBtnBuildISOClick reads
  // BurnProgress and burn_list_command reads BldISO to learn whether a job started.
  if (!started) {
    BldISO = false;
    BldISOTstWrt = false;
    BurnProgress = false;
  }
}

// First pass of a burn: the image item is selected, the image goes to temp_image(), and the layout
// is rebuilt; SizeISOMB starts at 0, so a second pass that still finds 0 reports failure.
void TForm1Player::GetRequiredSpace() {
  CBoxBurnDrive.SetItemIndex(CBoxBurnDrive.Count() - 1);
  sISOFileName = temp_image();
  SizeISOMB = 0;
  Burner->ClearAll();
  AddFilesToCDLayout();
  Burn(SpBtnBurn);
}

void TForm1Player::eject_step() {
  // The cache is flushed before the tray opens.
  Burner->FlushCache();
  Burner->EjectMedium(true);
  LBoxMessages.SetFontColor(clRed);
  burner_line(kTrayEjected);
}

void TForm1Player::not_writable_lines() {
  LBoxMessages.SetFontColor(clRed);
  burner_line("Sorvin burner is unable to write to disc!");
  burner_line(drive_item() + " selected!");
  // A disc that is present and whose free-block count is not 4294967295 is reported as not empty
  // and stays in; in every other case the tray is ejected.
  if (Burner->FreeBlocksOnDisc() != 4294967295u && DiscInDrv) {
    burner_line("The disc is not empty!");
  } else {
    burner_line("The drive is either empty or disc in " + drive_item() + " is not writable!");
    eject_step();
  }
}

void TForm1Player::SpBtnBuildISOClick(Control&) {
  // Both names are cleared first, so none of the early returns below leaves a stale image name
  // behind.
  SaveDlgISO.FileName.clear();
  sISOFileName.clear();
  // Only one job at a time runs on the engine.
  if (BurnProgress || Ripping) {
    ShowMessage(kMsgBusy);
    return;
  }
  if (LBoxBurnList.Count() == 0) {
    ShowMessage("There is no file added to the BurnerFileList! Sorvin is unable to build the ISO image file.");
    return;
  }
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clTeal);
  if (!SaveDlgISO.Execute()) {
    return;
  }
  std::string name = SaveDlgISO.FileName;
  // The extension test ignores case: "backup" becomes "backup.iso", while "a.ISO" is kept
  // unchanged.
  if (LowerCase(ExtractFileExt(name)) != ".iso") {
    name += ".iso";
  }
  sISOFileName = name;
  if (exists(name)) {
    const std::string question =
        "File name already exists! Do you want to replace existing file \" " + ExtractFileName(name) + " \"?";
    if (MessageDlg(question, MsgDlgType::Confirmation, mbYesNoCancel) != ModalResult::Yes) {
      sISOFileName.clear();
      return;
    }
    // A target that is in use ends the command with no build, and InUse is reset.
    if (IsFileInUse(name)) {
      InUse = false;
      sISOFileName.clear();
      return;
    }
  }
  CBoxBurnDrive.SetItemIndex(CBoxBurnDrive.Count() - 1);
  Burner->ClearAll();
  AddFilesToCDLayout();
  // The flags are set before Burn; Burn clears BurnProgress on failure, which then clears OnlyISO
  // just below.
  OnlyISO = true;
  BurnProgress = true;
  Burn(SpBtnBuildISO);
  if (!BurnProgress) {
    OnlyISO = false;
  }
}

void TForm1Player::SpBtnBurnISOClick(Control&) {
  if (Ripping || BurnProgress) {
    ShowMessage(kMsgBusy);
    return;
  }
  CheckDisc();
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clTeal);
  // The drive checks run in a fixed order, and every failure up to the sessions check also ejects
  // the tray.
  if (!Burner->TestUnitReady()) {
    ShowMessage("Please insert a writable disc in the selected " + drive_item() + " and try again.");
    eject_step();
    return;
  }
  if (Burner->DiscIs() == burner::mtUNKNOWN) {
    ShowMessage("The selected " + drive_item() + " is empty. Please insert a writable disc and try again.");
    eject_step();
    return;
  }
  if (sessions_block_writing()) {
    disc_not_empty_box();
    eject_step();
    return;
  }
  if (!Burner->Writable()) {
    not_writable_lines();
    return;
  }
  OpenDlgISO.FileName.clear();
  if (!OpenDlgISO.Execute() || !exists(OpenDlgISO.FileName)) {
    return;
  }
  SpBtnStop.Click();
  GetISOSize();
  // Free space in MiB is free blocks / 512: 2,048,000 free blocks give 4000 MiB.
  const double free_mib = static_cast<double>(Burner->FreeBlocksOnDisc()) / 512.0;
  // An image size of 0 or less is invalid, 4701 MiB or more is refused, and otherwise the image
  // must be strictly smaller than the free space to be written.
  if (SizeISOMB <= 0) {
    ShowMessage("Invalid ISO file!");
  } else if (SizeISOMB >= kMaxImageMiB) {
    ShowMessage("ISO file burning larger then 4701MB not supported.");
  } else if (SizeISOMB < free_mib) {
    if (Burner->BurnISOImage(OpenDlgISO.FileName)) {
      write_pending_ = true;
      screen().SetCursor(Cursor::HourGlass);
      BurnProgress = true;
      ProgressBurner.SetBarColor(burner_page::kDiscBarColor);
      TimerWrite.SetTag(0);
      begin_job_clock();
      TimerWrite.SetEnabled(true);
      UpdateControls(false);
      LockBtns();
      PanelEjectBtns.SetEnabled(false);
      LBoxMessages.SetFontColor(clTeal);
      burner_line("Writing ISO image to disc. Start.");
    } else {
      LBoxMessages.SetFontColor(clRed);
      burner_line("Writing ISO image to disc failed! Error: " + Burner->ErrorString());
    }
  } else {
    ShowMessage("Not enough of writable free disc space!");
  }
}

void TForm1Player::SpBtnBurnClick(Control& Sender) { burn_list_command(Sender, false); }

void TForm1Player::SpBtnTestWrtClick(Control& Sender) { burn_list_command(Sender, true); }

// A call made while BldISO is false checks the drive and starts the temporary image build; a call
// made while BldISO is true is the second pass and writes the list once the size is known.
void TForm1Player::burn_list_command(Control& sender, bool test_write) {
  if (Ripping || BurnProgress) {
    ShowMessage(kMsgBusy);
    return;
  }
  CheckDisc();
  if (LBoxBurnList.Count() == 0) {
    ShowMessage("There is no file added to the BurnerFileList!");
    return;
  }
  if (!BldISO) {
    if (!Burner->TestUnitReady()) {
      ShowMessage("Please insert a writable disc in the selected " + drive_item() + " and try again.");
      eject_step();
    } else if (Burner->DiscIs() == burner::mtUNKNOWN) {
      ShowMessage("The selected " + drive_item() + " is empty. Please insert a writable disc and try again.");
      eject_step();
    } else if (sessions_block_writing()) {
      disc_not_empty_box();
      eject_step();
    } else if (!Burner->Writable()) {
      LBoxMessages.Clear();
      not_writable_lines();
    } else if (test_write && !Burner->DeviceCan(41)) {
      ShowMessage("Selected drive is unable to do test-write.");
    } else {
      // Any earlier temporary image is removed, so the first pass builds a new one.
      DeleteFileIfExists(temp_image());
      BldISO = true;
      BldISOTstWrt = test_write;
      GetRequiredSpace();
      // Burn resets BldISO when the build fails to start, so a BldISO that is still true means the
      // temporary build is running.
      if (BldISO) {  // the temporary build started
        LBoxMessages.Clear();
        LBoxMessages.SetFontColor(clTeal);
        burner_line("Getting required free disc space.");
        burner_line("Preparing to write. Please wait.");
        BurnProgress = true;
      }
    }
    return;
  }
  // The pass flags are cleared up front, so every branch below leaves no pass pending and Burn's
  // failure text takes the disc-writing wording.
  BldISO = false;
  BldISOTstWrt = false;
  if (!Burner->Writable()) {
    not_writable_lines();
  } else if (sessions_block_writing()) {
    LBoxMessages.SetFontColor(clRed);
    burner_line("The disc in " + drive_item() + " is not empty!");
    CBoxCDChange(CBoxCD);
    eject_step();
  } else if (SizeISOMB <= 0) {
    LBoxMessages.SetFontColor(clRed);
    burner_line("Geting required free disc space failed!");
  } else if (static_cast<double>(Burner->FreeBlocksOnDisc()) / 512.0 > SizeISOMB) {
    SpBtnStop.Click();
    // Test write is switched on in the engine before the layout is rebuilt and the write starts.
    if (test_write) {
      Burner->SetTestWrite(true);
    }
    Burner->ClearAll();
    AddFilesToCDLayout();
    BurnProgress = true;
    Burn(sender);
  } else {
    ShowMessage("Not enough of writable free disc space!");
  }
}

}  // namespace sorvin::app
